#!/usr/bin/env bash
# Installs everything the project needs to build and test, on Debian 12 as root. Safe to run again.
set -euo pipefail

packages=(
  cmake g++ make pkg-config libgtest-dev
  libboost-thread1.74-dev libboost-filesystem1.74-dev libboost-date-time1.74-dev libboost-system1.74-dev
  libjsoncpp-dev libcurl4-openssl-dev libssl-dev zlib1g-dev libzip-dev libtinyxml-dev libwxgtk3.2-dev
  xvfb xauth xdotool fonts-wqy-zenhei imagemagick locales python3 openssl zip unzip libarchive-tools
  nginx-light
  libgtk-3-dev openbox icewm x11-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# en_US.UTF-8 for the tests; zh_CN.GBK gives the tests an ANSI code page that lacks characters.
need_locale=0
for l in 'en_US.UTF-8 UTF-8' 'zh_CN.GBK GBK'; do
  if ! grep -q "^${l}\$" /etc/locale.gen; then
    sed -i "s/^# *${l}\$/${l}/" /etc/locale.gen
    grep -q "^${l}\$" /etc/locale.gen || echo "${l}" >> /etc/locale.gen
    need_locale=1
  fi
done
if [ "$need_locale" = 1 ] || ! locale -a | grep -qi '^zh_CN.gbk$' || ! locale -a | grep -qi '^en_US.utf8$'; then
  locale-gen
fi
