#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

// The drives the hardware exports offer: what a DJ player or sampler can be
// handed. On this system those are the mounted file systems of removable
// disks (USB sticks, memory cards), network shares and optical media; fixed
// disks, system mounts and memory file systems are never listed.
namespace tunelark
{
struct ExportDrive
{
    juce::File root;    // the mount point; exports go into it
    juce::String label; // name, size and free space, e.g. "E-STICK (30 GB, 14 GB free)"
};

// The drives mounted now, in the order of the mount table. Made afresh on
// every call, on the message thread while a dialog is built; never fails (a
// drive that can't be read is left out, an unreadable label or free figure
// falls back).
std::vector<ExportDrive> exportDriveList();

// One mount of the process's mount table (/proc/self/mountinfo).
struct MountEntry
{
    int major = 0, minor = 0; // the device numbers; major 0 for file systems without a block device
    juce::String root;        // the folder of the file system that is mounted ("/" unless a bind mount)
    juce::String mountPoint;
    juce::String type;
    juce::String source;
};

// The entries of a mountinfo text, escapes (\040 and the like) decoded;
// malformed lines are skipped.
std::vector<MountEntry> parseMountInfo (const juce::String& mountInfo);

// The mounts a player could be given, in table order: network and optical
// file systems, and removable disks (the device's removable flag, or a mount
// under /media or /run/media). A bind mount of part of a file system, a
// second mount of one already listed, system folders and memory file
// systems are left out.
std::vector<MountEntry> playerMounts (const juce::String& mountInfo, const std::function<bool (int major, int minor)>& isRemovable);

// The file system's label as udev's database record of its device gives it
// (ID_FS_LABEL_ENC decoded, else ID_FS_LABEL); empty when it has none.
juce::String labelFromUdevRecord (const juce::String& record);

// The name a drive is listed by: its volume label (at most 64 characters),
// else the mount point's folder name, else the mount point itself.
juce::String driveName (const juce::String& volumeLabel, const juce::String& mountPoint);

// Bytes as gigabytes of 2^30 bytes: whole from 10 up ("30"), below that with
// one decimal ("3.7", and "10.0" for 9.97).
juce::String formatGigabytes (juce::uint64 bytes);

// name + " (" + total + " GB, " + free + " GB free)".
juce::String driveLabel (const juce::String& name, juce::uint64 totalBytes, juce::uint64 freeBytes);
// The name a drive's file system goes by in the exports' notes: vfat by its
// FAT size ("FAT12", "FAT16" or "FAT32"; "FAT" when the version isn't
// known), exfat as "exFAT", ntfs and ntfs3 as "NTFS", any other by its type.
juce::String fileSystemName (const juce::String& type, const juce::String& version);

// The file system on a block device or image file, read from its superblock
// without mounting it; empty when none is found.
juce::String probeFileSystem (const juce::File& device);

// The file system of the drive mounted at root; empty when nothing is
// mounted there.
juce::String driveFileSystem (const juce::File& root);

// True when the folder lies on a FAT or exFAT drive, whose names hold 255
// UTF-16 units; other file systems hold 255 bytes of UTF-8.
bool namesCountUtf16 (const juce::File& folder);
} // namespace tunelark
