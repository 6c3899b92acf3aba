#!/usr/bin/env bash
# The Debian package as a user gets it: builds it (scripts/package.sh), installs it with apt,
# checks what it put in place (no demo or test programs, no path into the build tree), runs
# yejian-cli --version when the package holds it, starts the installed yejian-uploader on a
# virtual display until its Login window is mapped, closes that window as a window manager
# would and expects the program to end, validates the installed menu entry and AppStream
# metadata, reads the installed manual pages with man's warnings on, checks the package with
# lintian, and removes the package again (also when a step fails). Run as root: it installs
# and removes a package.
#   scripts/package-test.sh
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
if [ "$(id -u)" -ne 0 ]; then
  echo "package-test.sh: installing and removing the package yejian-uploader needs root;" \
       "run: sudo scripts/package-test.sh" >&2
  exit 1
fi

app_id=example.yejian.Uploader
login_caption='测试版-请登录叶笺账户：'
work=$(mktemp -d)
installed=
cleanup() {
  [ -z "$installed" ] || apt-get remove -y -qq yejian-uploader >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package-test.sh: $*" >&2; exit 1; }

echo "== building the package"
scripts/package.sh | tee "$work/package.out"
debs=("$(tail -n1 "$work/package.out")"/yejian-uploader_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one yejian-uploader .deb, found: ${debs[*]}"
deb=${debs[0]}

echo "== installing $(basename "$deb")"
export DEBIAN_FRONTEND=noninteractive
installed=yes
# --reinstall: a package of the same version left installed is replaced by this build.
apt-get install -y -qq --reinstall "$deb" >"$work/apt.out" 2>&1 || { cat "$work/apt.out" >&2; fail "apt-get install failed"; }

dpkg -L yejian-uploader >"$work/files"
grep -qx /usr/bin/yejian-uploader "$work/files" || fail "the package has no /usr/bin/yejian-uploader"
! grep -E 'yejian-(standin|render|bench)' "$work/files" || fail "demo or test programs are in the package"
# The installed programs must not lean on this checkout: no library search path of their own
# (a build folder's) and no path of the checkout compiled in.
for program in $(grep -E '^/usr/bin/' "$work/files"); do
  ! readelf -d "$program" | grep -E 'RPATH|RUNPATH' || fail "$program has a library search path"
  ! grep -qF "$repo" "$program" || fail "$program names the build's folder $repo"
done

if grep -qx /usr/bin/yejian-cli "$work/files"; then
  version=$(dpkg-query -W -f='${Version}' yejian-uploader)
  out=$(/usr/bin/yejian-cli --version) || fail "yejian-cli --version failed: $out"
  [[ $out == *"$version"* ]] || fail "yejian-cli --version printed \"$out\", not the version $version"
  echo "yejian-cli --version: $out"
fi

# On the virtual display: start the installed program from an empty folder with an empty
# home, wait (bounded) for its Login window to be mapped, then ask the window to close with
# WM_DELETE_WINDOW, which is what a window manager sends when the user closes it; the
# program ends once its last window is gone.
login_window_check() {
  set -euo pipefail
  cd "$work"
  mkdir -p home && mkdir -m 0700 runtime
  env -u YEJIAN_CONNECT_TO -u YEJIAN_CA_BUNDLE HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
    QT_QPA_PLATFORM=xcb /usr/bin/yejian-uploader >"$work/program.out" 2>&1 &
  local pid=$! window= status=0
  for _ in $(seq 150); do
    window=$(xdotool search --onlyvisible --name "^${login_caption}\$" 2>/dev/null | head -n1) || true
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  if [ -z "$window" ]; then
    kill "$pid" 2>/dev/null || true
    cat "$work/program.out" >&2
    echo "package-test.sh: no Login window within 30 seconds" >&2
    return 1
  fi
  echo "Login window mapped (window $window)"
  python3 - "$window" <<'PY'
# Sends WM_DELETE_WINDOW to the window, as a window manager does (xdotool's windowclose would
# destroy the window under the program instead).
import ctypes, sys
x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 24)]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
window = int(sys.argv[1])
event = ClientMessage(type=33, window=window, format=32,  # 33: ClientMessage
                      message_type=x11.XInternAtom(display, b"WM_PROTOCOLS", 0))
event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
if not x11.XSendEvent(display, window, 0, 0, ctypes.byref(event)):
    sys.exit("XSendEvent failed")
x11.XFlush(display)
x11.XCloseDisplay(display)
PY
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    echo "package-test.sh: the program did not end within 10 seconds of its window closing" >&2
    return 1
  fi
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || { cat "$work/program.out" >&2; echo "package-test.sh: the program ended with status $status" >&2; return 1; }
  echo "the program ended when its Login window was closed"
}
echo "== the installed program on a virtual display"
export work login_caption
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
  bash -c "$(declare -f login_window_check); login_window_check" || fail "the installed program failed"

echo "== validating the installed menu entry and metadata"
desktop=/usr/share/applications/$app_id.desktop
metainfo=/usr/share/metainfo/$app_id.metainfo.xml
out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ] || fail "desktop-file-validate $desktop: $out"
# The host the metadata names is not reached for: the test runs without the network.
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $metainfo failed"

echo "== reading the installed manual pages"
for page in $(grep -E '^/usr/share/man/man1/.*\.1\.gz$' "$work/files"); do
  # man writes its formatter's warnings on stderr; the page itself is thrown away.
  out=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) && [ -z "$out" ] \
    || fail "man --warnings $page: $out"
done
echo "== the user unit of yejian-cli sync"
unit=/usr/lib/systemd/user/yejian-sync@.service
grep -qx "$unit" "$work/files" || fail "the package has no $unit"
out=$(systemd-analyze verify "$unit" 2>&1) && [ -z "$out" ] || fail "systemd-analyze verify $unit: $out"
grep -qx /usr/share/doc/yejian-uploader/README.md "$work/files" \
  || fail "the package has no README, which the manual pages refer to"

echo "== lintian"
# Debian's own checks of the package; an error or a warning fails the test.
out=$(lintian --allow-root --fail-on error,warning "$deb" 2>&1) || fail "lintian $deb:
$out"
[ -z "$out" ] || echo "$out"

echo "== removing the package"
apt-get remove -y -qq yejian-uploader >"$work/apt.out" 2>&1 || { cat "$work/apt.out" >&2; fail "apt-get remove failed"; }
installed=
[ ! -e /usr/bin/yejian-uploader ] || fail "/usr/bin/yejian-uploader is still there after removing the package"
echo "package-test.sh: the package installs, runs, validates and removes cleanly"
