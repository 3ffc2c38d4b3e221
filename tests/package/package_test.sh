#!/usr/bin/env bash
# Builds the Debian package, installs it into this machine with apt-get, runs both programs
# from /usr/bin in a fresh home, checks the desktop entry, the AppStream metadata and lintian,
# and removes the package again, whether the checks passed or not.
#   package_test.sh BUILD_DIR VERSION
# Needs root; exits 77 (skipped) without it, or when a kestrin package is installed already,
# which this test must not replace.
set -u
build=$1
version=$2

if [ "$(id -u)" -ne 0 ]; then
  echo "跳过：安装软件包需要 root 权限 / skipped: installing the package needs root"
  exit 77
fi
# Two checkouts on one machine take turns.
exec 9>/run/lock/kestrin-package-test.lock
flock -w 900 9 || { echo "另一个安装测试未结束 / another package test holds the lock" >&2; exit 1; }
if dpkg-query -W -f='${Status}' kestrin 2>/dev/null | grep -q ' installed$'; then
  echo "跳过：本机已安装 kestrin 软件包，测试不替换它 / skipped: a kestrin package is installed already"
  exit 77
fi

work=$(mktemp -d)
installed=0
cleanup() {
  if [ $installed -eq 1 ]; then
    apt-get -o DPkg::Lock::Timeout=900 purge -y -q kestrin >"$work/purge.log" 2>&1 ||
      dpkg --purge kestrin >>"$work/purge.log" 2>&1 || cat "$work/purge.log" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

fail() {
  echo "失败 / FAILED: $*" >&2
  exit 1
}

deb="$build/kestrin_${version}_amd64.deb"
(cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack"; }
[ -f "$deb" ] || fail "cpack wrote no $deb"

lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian reports errors"; }

installed=1
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get install"; }

for f in /usr/bin/kestrin /usr/bin/kestrin-ui /usr/share/applications/kestrin.desktop \
         /usr/share/icons/hicolor/scalable/apps/kestrin.svg \
         /usr/share/icons/hicolor/16x16/apps/kestrin.png /usr/share/icons/hicolor/256x256/apps/kestrin.png \
         /usr/share/man/man1/kestrin.1.gz /usr/share/man/zh_CN/man1/kestrin.1.gz \
         /usr/share/man/man1/kestrin-ui.1.gz /usr/share/man/zh_CN/man1/kestrin-ui.1.gz \
         /usr/share/bash-completion/completions/kestrin /usr/share/doc/kestrin/copyright; do
  [ -e "$f" ] || fail "missing $f"
done
desktop-file-validate /usr/share/applications/kestrin.desktop || fail "desktop-file-validate"
metainfo=$(dpkg -L kestrin | grep '^/usr/share/metainfo/.*\.metainfo\.xml$') || fail "no AppStream metadata"
appstreamcli validate --no-net $metainfo || fail "appstreamcli validate"

# A user who has never run the program, in a folder of no checkout.
export HOME="$work/home"
mkdir -p "$HOME"
unset APPDATA XDG_DATA_HOME XDG_CACHE_HOME XDG_CONFIG_HOME KESTRIN_LOG
cd "$HOME"

got=$(/usr/bin/kestrin --version) || fail "kestrin --version"
case $got in "墨衡 kestrin $version"*) ;; *) fail "kestrin --version said: $got" ;; esac
got=$(/usr/bin/kestrin templates) || fail "kestrin templates"
[ "$got" = $'01.报告请示\n02.函件\n03.公告通知\n04.会议纪要' ] || fail "kestrin templates said: $got"
/usr/bin/kestrin pdf 02.函件 -o "$work/函.pdf" --set 标题=关于商请协助检查的函 2>"$work/pdf.err" ||
  { cat "$work/pdf.err" >&2; fail "kestrin pdf"; }
[ ! -s "$work/pdf.err" ] || { cat "$work/pdf.err" >&2; fail "kestrin pdf wrote to standard error"; }
[ "$(head -c 5 "$work/函.pdf")" = "%PDF-" ] || fail "kestrin pdf wrote no PDF"
[ -f "$HOME/.local/share/kestrin-ui/data/fill_templates/02.函件.docx" ] || fail "no data folder"

# The window starts and keeps running until it is told to close.
QT_QPA_PLATFORM=offscreen timeout -s TERM 6 /usr/bin/kestrin-ui >"$work/ui.log" 2>&1
status=$?
[ $status -eq 124 ] || { cat "$work/ui.log" >&2; fail "kestrin-ui ended by itself with status $status"; }
grep -q "\[ui\] 墨衡 $version" "$work/ui.log" || { cat "$work/ui.log" >&2; fail "kestrin-ui logged no version"; }
echo "ok: kestrin $version installed and ran; removing it"
