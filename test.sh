#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIDO_BUILD_TESTS=ON -DLIDO_BUILD_SANITIZED=ON
cmake --build build -j2
cd build
ctest --output-on-failure -j2 --timeout 600
