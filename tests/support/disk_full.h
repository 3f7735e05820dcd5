// SPDX-License-Identifier: MIT
// A disk that is full past the first `bytes` of a file, while the object
// lives: on Linux a file size limit (with SIGXFSZ ignored, so that write()
// fails with EFBIG), on Windows the writer's WriteFile failing with
// ERROR_DISK_FULL once that many bytes went out.
#pragma once

#include <cstddef>
#include <memory>

namespace pelmora::test {

class DiskFullAfter {
public:
    explicit DiskFullAfter(std::size_t bytes);
    ~DiskFullAfter();
    DiskFullAfter(const DiskFullAfter&) = delete;
    DiskFullAfter& operator=(const DiskFullAfter&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

}  // namespace pelmora::test
