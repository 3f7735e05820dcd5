#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check_license_lines.sh SOURCE_DIR: every source file (C++, CMake, shell,
# Python, udev rule) names the project's license in an SPDX line near its top,
# and the license text is there.
set -euo pipefail
src=$1
cd "$src"
[[ -s LICENSE ]] && grep -q '^MIT License$' LICENSE || { echo "FAIL: LICENSE is not the MIT license" >&2; exit 1; }
missing=0
while IFS= read -r -d '' f; do
  if ! head -3 "$f" | grep -q 'SPDX-License-Identifier: MIT'; then
    echo "no SPDX line: ${f#./}" >&2
    missing=$((missing + 1))
  fi
done < <(find . \( -path ./build -o -path ./.git -o -path './build-*' \) -prune -o -type f \
           \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.cmake' -o -name CMakeLists.txt \
              -o -name '*.sh' -o -name '*.py' -o -name '*.rules' -o -path ./.ci/run \) -print0)
((missing == 0)) || { echo "FAIL: $missing source files lack an SPDX line" >&2; exit 1; }
echo "every source file carries its SPDX line"
