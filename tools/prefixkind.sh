# Sourced by tools/winerun and tools/testenv: which shared prefix of a build
# tree a run uses. SETUP_WINE_PREFIX names its kind: xp (the default), a
# 32-bit Windows XP prefix in BUILD/wineprefix, or win10, a 64-bit Windows 10
# prefix in BUILD/wineprefix64 (tools/wineprefix.sh makes either).
prefix_kind() {
  case ${1:-xp} in
    xp | win10) echo "${1:-xp}" ;;
    *) echo "unknown Wine prefix kind '$1' (xp or win10)" >&2; return 2 ;;
  esac
}

prefix_dir() {  # BUILD KIND
  case $2 in
    win10) echo "$1/wineprefix64" ;;
    *) echo "$1/wineprefix" ;;
  esac
}
