# Sourced by the scripts that fetch Debian packages without touching this
# machine's apt: its lists, caches, status and configuration stay as they
# are.  Sources are signed by Debian's archive keyring, so apt checks the
# signature of every index it reads and the checksum of every file it
# fetches.
#
#   private_apt_init <dir>   makes an empty apt state in <dir>; the caller
#                            writes <dir>/sources.list
#   private_apt [args]       apt-get on that state
#
# MORVEX_DEBIAN_MIRROR and MORVEX_DEBIAN_SECURITY name other mirrors.

debian_mirror=${MORVEX_DEBIAN_MIRROR:-http://deb.debian.org/debian}
debian_security=${MORVEX_DEBIAN_SECURITY:-http://deb.debian.org/debian-security}
debian_keyring=/usr/share/keyrings/debian-archive-keyring.gpg

private_apt_init() {
  private_apt_dir=$1
  rm -rf "$private_apt_dir"
  mkdir -p "$private_apt_dir/lists/partial" "$private_apt_dir/archives/partial" \
    "$private_apt_dir/parts" "$private_apt_dir/preferences.d"
  : >"$private_apt_dir/status"
}

private_apt() {
  apt-get -q \
    -o Dir::State="$private_apt_dir" -o Dir::State::Lists="$private_apt_dir/lists" \
    -o Dir::State::status="$private_apt_dir/status" -o Dir::Cache="$private_apt_dir" \
    -o Dir::Cache::archives="$private_apt_dir/archives" \
    -o Dir::Etc::sourcelist="$private_apt_dir/sources.list" \
    -o Dir::Etc::sourceparts="$private_apt_dir/parts" \
    -o Dir::Etc::preferencesparts="$private_apt_dir/preferences.d" \
    -o Debug::NoLocking=1 -o APT::Install-Recommends=0 \
    -o APT::Sandbox::User=root \
    "$@"
}
