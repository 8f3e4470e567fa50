#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running the program need.
# Safe to run again: apt-get skips what is already there.
#   scripts/install-deps.sh [PACKAGE...]    also the given packages (for one script's own needs)
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config git
  # libraries
  qt6-base-dev libgl-dev unixodbc-dev libgsf-1-dev libglib2.0-dev libzip-dev libpugixml-dev
  libgtest-dev libgmock-dev
  # database drivers and server
  unixodbc odbc-postgresql tdsodbc postgresql postgresql-client
  # the test clusters' throwaway CA and certificates; the trusted CAs of ENCRYPT=verify
  openssl ca-certificates
  # independent workbook readers and writers for the tests
  python3 python3-xlrd python3-xlwt python3-openpyxl
  # fonts for rendering the windows offscreen; a comma-decimal locale for the tests
  fonts-dejavu-core locales
  # the libFuzzer targets (-DKTX_FUZZ=ON)
  clang libclang-rt-14-dev
  "$@"
)

need=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if ((${#need[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "install-deps: these packages are missing and installing them needs root: ${need[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

# The tests run the window under a locale that writes decimals with a comma.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8'; then
  if [[ $(id -u) -eq 0 ]]; then
    localedef -i de_DE -f UTF-8 de_DE.UTF-8
  else
    echo "install-deps: the locale de_DE.UTF-8 is missing and generating it needs root" >&2
    exit 1
  fi
fi

# The program names the SQL Server driver "SQL Server"; register FreeTDS under that name once.
if ! odbcinst -q -d -n "SQL Server" >/dev/null 2>&1; then
  tds=$(find /usr/lib -name libtdsodbc.so -print -quit)
  if [[ -n "$tds" && $(id -u) -eq 0 ]]; then
    printf '[SQL Server]\nDescription=FreeTDS for SQL Server\nDriver=%s\n' "$tds" > /tmp/ktx-freetds.ini
    odbcinst -i -d -f /tmp/ktx-freetds.ini >/dev/null
    rm -f /tmp/ktx-freetds.ini
  fi
fi
