#!/usr/bin/env bash
# Installs every Debian package the build, tests, demo and benchmarks need, and the
# browser viewer's npm packages. Idempotent: only what is missing is installed.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git
  libsqlite3-dev sqlite3
  nlohmann-json3-dev libcpp-httplib-dev libssl-dev libfmt-dev libutf8proc-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  python3
  wrk hyperfine
  tmux
  chromium
  curl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The browser viewer: install its npm packages from the lock file when they are missing
# or older than the lock file.
if [ -f web/package-lock.json ]; then
  if [ ! -d web/node_modules ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
    (cd web && npm ci --no-audit --no-fund)
  fi
fi
