// SPDX-License-Identifier: MIT
// The yardstick of bench_cli_decode.sh: the least a C++ program that writes
// to std::cout costs to start and end, built and linked as pelmora-cli is.
#include <iostream>

int main()
{
    std::cout << "hello\n";
}
