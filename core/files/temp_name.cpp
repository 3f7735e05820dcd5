// SPDX-License-Identifier: MIT
#include "files/temp_name.h"

#include <random>

namespace pelmora {

std::string TempNameFor(const std::string& path)
{
    static constexpr char kNameChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kNameChars - 2);
    std::string name = path + ".";
    for (int i = 0; i < 6; ++i)
        name += kNameChars[pick(random)];
    return name;
}

}  // namespace pelmora
