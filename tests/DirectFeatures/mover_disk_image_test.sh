#!/bin/sh
# The mover run from a read-only ext2 image on a loop device, in a private mount namespace: it
# installs the same bytes into the home folder with a valid desktop entry, the relaunch script
# waits for it to end, starts the installed copy, and lets go of the loop device.
# The view module beside the program on the image is installed where the installed copy finds it.
# Then the same from the download folder: the downloaded copy and its module end in the Trash, and
# no device is let go of.
# Usage: mover_disk_image_test.sh HOST_PROGRAM
set -eu
host=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || fail "a loop mount needs root; this test cannot run as $(id -un)"
for tool in unshare mount umount findmnt mkfs.ext2 truncate desktop-file-validate cmp stat; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/mnt" "$work/home"
# Stands for the view module: the mover copies it as bytes, and the host never loads it.
module="$work/stayvant-views.so"
head -c 300000 /dev/urandom > "$module"
truncate -s 512M "$work/image"
mkfs.ext2 -q -F "$work/image"

cat > "$work/udisksctl" <<SCRIPT
#!/bin/sh
echo "unmount \$*" >> "$work/log"
SCRIPT
chmod 755 "$work/udisksctl"

export STAYVANT_TEST_LOG="$work/log" STAYVANT_TEST_HOME="$work/home" STAYVANT_TEST_UNMOUNT="$work/udisksctl unmount --no-user-interaction -b"
unshare -m sh -eu -c '
    work=$1 host=$2
    mount --make-rprivate /
    mount -o loop "$work/image" "$work/mnt"
    cp "$host" "$work/mnt/Stayvant"
    cp "$work/stayvant-views.so" "$work/mnt/stayvant-views.so"
    umount "$work/mnt"
    mount -o loop,ro "$work/image" "$work/mnt"
    findmnt -n -o SOURCE "$work/mnt" > "$work/device"
    "$work/mnt/Stayvant"
    # The relaunch script outlives the first copy: wait for the installed copy to finish.
    for i in $(seq 1 100); do
        [ "$(grep -c "^exit" "$work/log" 2>/dev/null)" = 2 ] && grep -q "^unmount" "$work/log" && break
        sleep 0.1
    done
    umount "$work/mnt"
' sh "$work" "$host"

device=$(cat "$work/device")
installed="$work/home/.local/bin/Stayvant"
echo "--- log"; cat "$work/log"; echo "---"
expected="running $work/mnt/Stayvant
moved
exit
running $installed
stayed
exit"
[ "$(grep -v '^unmount' "$work/log")" = "$expected" ] || fail "the runs were not: first from the image, then the installed copy once the first had ended"
grep -qx "unmount unmount --no-user-interaction -b $device" "$work/log" || fail "the loop device $device was not let go of"
case "$device" in /dev/loop*) ;; *) fail "the image was not on a loop device: $device" ;; esac
cmp -s "$host" "$installed" || fail "the installed copy differs from the program on the image"
[ "$(stat -c %a "$installed")" = 755 ] || fail "the installed copy is not 0755"
desktop-file-validate "$work/home/.local/share/applications/stayvant.desktop" || fail "the desktop entry does not validate"
[ -s "$work/home/.local/share/icons/hicolor/scalable/apps/stayvant.svg" ] || fail "no icon"
[ -z "$(ls -A "$work/home/.local/bin" | grep -v '^Stayvant$')" ] || fail "a temporary file was left beside the installed copy"
cmp -s "$module" "$work/home/.local/lib/stayvant/stayvant-views.so" || fail "the view module was not installed in the copy's library folder"
[ "$(ls -A "$work/home/.local/lib/stayvant")" = stayvant-views.so ] || fail "a temporary file was left beside the installed module"

# From the download folder, with the desktop's own folders under a home of the test's.
home="$work/downloads-home"
mkdir -p "$home/Downloads" "$home/.config"
echo 'XDG_DOWNLOAD_DIR="$HOME/Downloads"' > "$home/.config/user-dirs.dirs"
cp "$host" "$home/Downloads/Stayvant"
cp "$module" "$home/Downloads/stayvant-views.so"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME= STAYVANT_TEST_LOG="$work/log2" STAYVANT_TEST_HOME="$home" \
    "$home/Downloads/Stayvant"
for i in $(seq 1 100); do
    [ "$(grep -c "^exit" "$work/log2" 2>/dev/null)" = 2 ] && break
    sleep 0.1
done
echo "--- log"; cat "$work/log2"; echo "---"
expected="running $home/Downloads/Stayvant
moved
exit
running $home/.local/bin/Stayvant
stayed
exit"
[ "$(cat "$work/log2")" = "$expected" ] || fail "from the download folder, the runs were not: first the download, then the installed copy"
[ ! -e "$home/Downloads/Stayvant" ] || fail "the downloaded copy is still there"
cmp -s "$host" "$home/.local/share/Trash/files/Stayvant" || fail "the downloaded copy is not in the Trash"
cmp -s "$host" "$home/.local/bin/Stayvant" || fail "the installed copy differs from the download"
[ ! -e "$home/Downloads/stayvant-views.so" ] || fail "the downloaded module is still there"
cmp -s "$module" "$home/.local/share/Trash/files/stayvant-views.so" || fail "the downloaded module is not in the Trash"
cmp -s "$module" "$home/.local/lib/stayvant/stayvant-views.so" || fail "the downloaded module was not installed"
echo "PASS"
