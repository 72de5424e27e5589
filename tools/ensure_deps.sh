#!/usr/bin/env bash
# Installs the Debian packages that building and testing Melvoro need, when any is missing.
# Quiet when everything is there. Sourced by run.sh and test.sh.
melvoro_packages=(
  g++ cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-l10n-tools libssl-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev
  fonts-dejavu-core ncurses-bin ncurses-term libncurses-dev
  inetutils-telnetd socat openssl vttest openssh-client libwrap0
  xvfb xdotool imagemagick libx11-dev xclip x11-utils openbox xauth curl iproute2
  clang libclang-rt-14-dev lld llvm
  tcl8.6 poppler-utils ckermit tshark hercules python3 lrzsz procps libnss-wrapper
)

melvoro_ensure_deps() {
  local missing=() p
  for p in "${melvoro_packages[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The SSH tests' server: sshd of Debian's openssh-server, unpacked into the folder given rather
# than installed (an installed package starts a system SSH service). Its libraries come with the
# packages above. Quiet when it is there.
melvoro_unpack_sshd() {
  local dest=$1 scratch
  [ -x "$dest/usr/sbin/sshd" ] && return 0
  echo "Unpacking sshd for the SSH tests into $dest"
  scratch=$(mktemp -d)
  chmod 755 "$scratch"  # apt's download user writes there
  if (cd "$scratch" && apt-get download -qq openssh-server >/dev/null 2>&1) &&
      mkdir -p "$dest" && dpkg -x "$scratch"/openssh-server_*.deb "$dest"; then
    rm -rf "$scratch"
    return 0
  fi
  rm -rf "$scratch"
  echo "Could not unpack openssh-server; the SSH tests will fail." >&2
  return 1
}

# sshd started by root (the SSH tests run it so) gives up its rights to the system user "sshd",
# which installing openssh-server would make; the unpacked server has to have it made here.
melvoro_sshd_user() {
  [ "$(id -u)" -eq 0 ] || return 0
  getent passwd sshd >/dev/null && return 0
  useradd --system --no-create-home --home-dir /run/sshd --shell /usr/sbin/nologin sshd
}
