// SPDX-License-Identifier: MIT
// Fails one chosen POSIX call while a write path runs, through libfiu's
// POSIX preload library: arm it with a point and a call number, run the
// path, and it fails exactly that call (with the point's errno) and counts
// every call made at every point. The fault tests run in LD_PRELOAD of
// fiu_posix_preload.so; without it Active() is false and they skip.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace pelmora::test {

class FiuInjector {
public:
    // The POSIX calls a save makes, and the error each one fails with.
    static const std::map<std::string, int>& PointErrors();

    static FiuInjector& Instance();

    // Starts libfiu; call once before Active() or EnableAll().
    static void Init();
    // Whether the preload library stands between us and libc.
    static bool Active();
    // Routes every point of PointErrors() through this injector, or none.
    static void EnableAll();
    static void DisableAll();

    // Counts from zero again; while armed, the k-th call at `point` fails
    // (k = 0 or an empty point: nothing fails, calls are only counted).
    void Arm(const std::string& point, int k);
    void Disarm();
    // The calls made at each point since Arm().
    std::map<std::string, int> Counts();
    // The points called since Arm(), in order.
    std::vector<std::string> Trace();
    // Whether the armed call was made (and failed).
    bool Failed();

private:
    FiuInjector() = default;
    static int Decide(const char* name, int* failnum, void** failinfo, unsigned* flags);

    // libfiu asks from whatever thread makes the call: burns run on threads.
    std::mutex mutex_;
    std::map<std::string, int> counts_;
    std::vector<std::string> trace_;
    std::string point_;
    int k_ = 0;
    bool failed_ = false;
    bool armed_ = false;
};

}  // namespace pelmora::test
