#!/bin/sh
# Makes the inspection test images with the real tools, in the folder given.
# Every image is sparse and small; nothing here needs root.
#   make_fixtures.sh DIR
set -eu
dir=$1
cd "$dir"
export LC_ALL=C.UTF-8

# sgdisk talks about the kernel's view of the table; images have none.
gpt() { sgdisk "$@" >/dev/null 2>&1; }

# put FILE SECTOR PIECE: copies a file system made on its own into an image.
put() { dd if="$3" of="$1" bs=512 seek="$2" conv=notrunc,sparse status=none; }

mkdir -p rootdir/etc
echo lumenwick > rootdir/etc/hostname

# ext4 file system of SIZE MiB with LABEL, filled from rootdir.
ext4() { rm -f "$1"; truncate -s "$2"M "$1"; mkfs.ext4 -q -F -L "$3" -d rootdir "$1" 2>/dev/null; }
# FAT32 file system of SIZE MiB with LABEL.
fat32() { rm -f "$1"; truncate -s "$2"M "$1"; mkfs.vfat -F 32 -s 1 -S 512 -n "$3" "$1" >/dev/null 2>&1; }

# 1. The image maker's hybrid layout: BIOS boot, EFI system (FAT32), root (ext4).
truncate -s 40M hybrid.img
gpt -n 1:2048:+1M -t 1:ef02 -c 1:"BIOS boot" \
          -n 2:4096:+12M -t 2:ef00 -c 2:"EFI system" \
          -n 3:28672:+20M -t 3:8300 -c 3:"Lumenwick root" hybrid.img
fat32 efi.fs 12 LWEFI
ext4 root.fs 20 LUMWKROOTFS
put hybrid.img 4096 efi.fs
put hybrid.img 28672 root.fs

# 2. EFI only (no BIOS boot partition).
truncate -s 40M efi.img
gpt -n 1:2048:+12M -t 1:ef00 -c 1:ESP -n 2:26624:+20M -t 2:8300 -c 2:root efi.img
put efi.img 2048 efi.fs
put efi.img 26624 root.fs

# 3. A classic MBR: FAT32 boot partition and the ext4 root.
truncate -s 40M mbr.img
printf 'label: dos\nstart=2048, size=24576, type=c\nstart=26624, size=40960, type=83\n' |
    sfdisk -q mbr.img
put mbr.img 2048 efi.fs
put mbr.img 26624 root.fs

# 4. The root labelled in lower case.
truncate -s 40M lower.img
gpt -n 1:2048:+12M -t 1:ef00 -n 2:26624:+20M -t 2:8300 lower.img
ext4 lower.fs 20 lumwkrootfs
put lower.img 2048 efi.fs
put lower.img 26624 lower.fs

# 5. The hybrid image cut inside its partition entry array (sector 2 on,
#    128 entries of 128 bytes end at byte 17408).
head -c 17407 hybrid.img > cut.img

# 6. Ten partitions; the ninth carries the root label, which is never seen
#    because only the first eight are read.
truncate -s 16M many.img
args=""
for i in 1 2 3 4 5 6 7 8 9 10; do
    args="$args -n $i:$((2048 * i)):+1M -c $i:part$i"
done
# shellcheck disable=SC2086
gpt $args many.img
ext4 small.fs 1 LUMWKROOTFS
put many.img $((2048 * 9)) small.fs
ext4 small.fs 1 second
put many.img $((2048 * 2)) small.fs

# 7. Names outside ASCII.
truncate -s 8M names.img
gpt -n 1:2048:+1M -c 1:"Wäsche" -n 2:4096:+1M -c 2:"x😀y" -t 2:ef00 names.img

# 8. An ISO 9660 image.
mkdir -p isodir
echo hello > isodir/README
xorriso -as mkisofs -quiet -V LUMWKISO -o plain.iso isodir >/dev/null 2>&1

# 9. Too short by one byte.
head -c 1023 hybrid.img > short.img

rm -f efi.fs root.fs lower.fs small.fs
echo done > made
