#!/usr/bin/env bash
# Makes the browser benchmark runnable: Debian's chromium, and playwright-core
# at the version and hash of package-lock.json in a cache folder outside the
# repository. Prints that node_modules folder.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/../../scripts/install-deps.sh" chromium >&2
cache="${XDG_CACHE_HOME:-$HOME/.cache}/lidophone-bench"
mkdir -p "$cache"
if ! cmp -s "$here/package-lock.json" "$cache/package-lock.json" ||
   [ ! -f "$cache/node_modules/playwright-core/package.json" ]; then
  cp "$here/package.json" "$here/package-lock.json" "$cache/"
  # npm ci installs exactly the locked version and checks its hash; no
  # install scripts run.
  npm ci --prefix "$cache" --ignore-scripts --no-audit --no-fund --fetch-retries=1 >&2
fi
echo "$cache/node_modules"
