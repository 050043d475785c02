/*
 * Finds the mounted drives an export can go to and tells which file system a folder lies on. The
 * kernel's mount table is the starting point for both; udev's records and sysfs add labels and the
 * removable flag, and libblkid reads the superblock where udev has no answer. The list is filtered
 * by mount first, and only the mounts left are asked for their size and label. Nothing is cached,
 * so each call sees the drives as they are then, and a source that can't be read counts as an
 * empty text.
 */
#include "interop/ExportDrives.h"

#include <blkid.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <sys/statvfs.h>

namespace tunelark
{
namespace
{
    // Types are compared exactly as the mount table spells them. Network and optical mounts are
    // offered without a removable flag, as long as they lie outside the system folders.
    const juce::StringArray networkTypes{ "nfs", "nfs4", "cifs", "smb3", "fuse.sshfs" };
    const juce::StringArray opticalTypes{ "iso9660", "udf" };

    // File systems that live in memory or describe the system, never a medium.
    const juce::StringArray virtualTypes{ "tmpfs",           "ramfs",      "devtmpfs", "proc",      "sysfs",    "cgroup",
                                          "cgroup2",         "devpts",     "mqueue",   "hugetlbfs", "debugfs",  "tracefs",
                                          "securityfs",      "pstore",     "bpf",      "autofs",    "configfs", "fusectl",
                                          "binfmt_misc",     "efivarfs",   "overlay",  "squashfs",  "nsfs",     "rpc_pipefs",
                                          "fuse.gvfsd-fuse", "fuse.portal" };

    bool isUnder (const juce::String& path, const juce::String& folder)
    {
        // The added slash keeps "/device" from counting as under "/dev".
        return path == folder || path.startsWith (folder + "/");
    }

    bool isMediaFolder (const juce::String& mountPoint)
    {
        return mountPoint.startsWith ("/media/") || mountPoint.startsWith ("/run/media/");
    }

    bool isSystemFolder (const juce::String& mountPoint)
    {
        if (mountPoint == "/")
            return true;
        // This has to come before the list below, since "/run/media/user/USB" also lies under
        // "/run".
        if (isMediaFolder (mountPoint))
            return false;
        for (const auto* folder : { "/boot", "/proc", "/sys", "/dev", "/run", "/snap", "/usr", "/var", "/etc", "/efi" })
            if (isUnder (mountPoint, folder))
                return true;
        return false;
    }

    // mountinfo writes space, tab, newline and backslash as three octal digits.
    juce::String unescapeMountText (const juce::String& text)
    {
        // The escapes stand for bytes, not characters, so the text is decoded as bytes and read as
        // UTF-8 only at the end.
        const std::string raw (text.toRawUTF8());
        std::string out;
        const auto isOctal = [] (char c) { return c >= '0' && c <= '7'; };
        for (size_t i = 0; i < raw.size(); ++i)
        {
            if (raw[i] == '\\' && i + 3 < raw.size() && isOctal (raw[i + 1]) && isOctal (raw[i + 2]) && isOctal (raw[i + 3]))
            {
                // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space. A backslash without three octal
                // digits after it is copied as it is.
                out += (char) ((raw[i + 1] - '0') * 64 + (raw[i + 2] - '0') * 8 + (raw[i + 3] - '0'));
                i += 3;
            }
            else
                out += raw[i];
        }
        return juce::String::fromUTF8 (out.data(), (int) out.size());
    }

    // Files of /proc and /sys tell no size, so they are read to their end.
    juce::String readSmallFile (const juce::String& path, int maxBytes = 1 << 16)
    {
        juce::FileInputStream in{ juce::File (path) };
        if (!in.openedOk())
            return {};
        juce::MemoryBlock block;
        // Text past maxBytes is cut off without notice, which is why the mount table is read with
        // a limit of 16 MB instead of the default 64 KB.
        in.readIntoMemoryBlock (block, maxBytes);
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int) block.getSize());
    }

    juce::String deviceFolder (int major, int minor)
    {
        // The kernel keeps a link here for each block device, named by its numbers, such as
        // "8:17".
        return "/sys/dev/block/" + juce::String (major) + ":" + juce::String (minor);
    }

    // A partition has no removable flag of its own: its disk's counts.
    bool sysfsRemovable (int major, int minor)
    {
        char resolved[PATH_MAX];
        // The link must be resolved first: only in the real path, such as ".../block/sdb/sdb1", is
        // the parent folder the partition's disk.
        if (::realpath (deviceFolder (major, minor).toRawUTF8(), resolved) == nullptr)
            return false;
        juce::File device (juce::String::fromUTF8 (resolved));
        auto flag = device.getChildFile ("removable");
        if (!flag.existsAsFile())
            flag = device.getParentDirectory().getChildFile ("removable");
        return readSmallFile (flag.getFullPathName()).trim() == "1";
    }

    juce::String udevLabel (int major, int minor)
    {
        // udev files a block device's record under "b" and its numbers, such as "b8:17".
        return labelFromUdevRecord (readSmallFile ("/run/udev/data/b" + juce::String (major) + ":" + juce::String (minor)));
    }

    // What the file system's own superblock says (LABEL, TYPE, VERSION);
    // works where the device or image is readable, and mounts nothing.
    std::map<juce::String, juce::String> blkidValues (const juce::String& path)
    {
        std::map<juce::String, juce::String> values;
        // The probe is null when the device can't be opened, often for want of rights, and the map
        // then stays empty.
        if (auto* probe = blkid_new_probe_from_filename (path.toRawUTF8()))
        {
            blkid_probe_enable_superblocks (probe, 1);
            blkid_probe_set_superblocks_flags (probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION);
            // Zero means one clear answer. Nothing found, an error or signs of several file
            // systems leave the map empty.
            if (blkid_do_safeprobe (probe) == 0)
                for (const auto* name : { "LABEL", "TYPE", "VERSION" })
                {
                    const char* value = nullptr;
                    size_t length = 0;
                    // The value belongs to the probe, so it is copied before the probe is freed,
                    // at most 256 bytes of it.
                    if (blkid_probe_lookup_value (probe, name, &value, &length) == 0 && value != nullptr)
                        values[name] = juce::String::fromUTF8 (value, (int) std::min<size_t> (std::strlen (value), 256));
                }
            blkid_free_probe (probe);
        }
        return values;
    }

    // The device node of a block device's numbers, when sysfs names a plain one.
    juce::String devicePath (int major, int minor)
    {
        juce::String deviceName;
        for (const auto& line : juce::StringArray::fromLines (readSmallFile (deviceFolder (major, minor) + "/uevent")))
            if (line.startsWith ("DEVNAME="))
                deviceName = line.fromFirstOccurrenceOf ("=", false, false).trim();
        // The name must stay inside /dev, so an absolute one or one with ".." is refused. "sdb1"
        // gives "/dev/sdb1".
        if (deviceName.isEmpty() || deviceName.contains ("..") || deviceName.startsWithChar ('/'))
            return {};
        return "/dev/" + deviceName;
    }

    juce::String blkidLabel (int major, int minor)
    {
        const auto path = devicePath (major, minor);
        // Looking up a label that wasn't found adds an empty one to the temporary map, so the
        // result is empty, not an error.
        return path.isEmpty() ? juce::String() : blkidValues (path)["LABEL"];
    }

    juce::String udevValue (const juce::String& record, const juce::String& key)
    {
        // The equals sign is part of the match, so asking for ID_FS_LABEL doesn't find
        // ID_FS_LABEL_ENC.
        for (const auto& line : juce::StringArray::fromLines (record))
            if (line.startsWith ("E:" + key + "="))
                return line.fromFirstOccurrenceOf ("=", false, false).trim();
        return {};
    }

    juce::String volumeLabel (const MountEntry& mount)
    {
        // Major number 0 marks mounts without a block device of their own, such as network shares,
        // so there is no record or superblock to look up.
        if (mount.major == 0)
            return {};
        // udev's record is tried first because it needs no access to the device itself.
        const auto label = udevLabel (mount.major, mount.minor);
        return label.isNotEmpty() ? label : blkidLabel (mount.major, mount.minor);
    }
} // namespace

std::vector<MountEntry> parseMountInfo (const juce::String& mountInfo)
{
    std::vector<MountEntry> entries;
    for (const auto& line : juce::StringArray::fromLines (mountInfo))
    {
        const auto fields = juce::StringArray::fromTokens (line, " ", "");
        // id, parent, major:minor, root, mount point, options, optional fields..., "-", type, source, super options
        const auto separator = fields.indexOf ("-", false, 6);
        // The number of optional fields varies, so type and source are found from the "-". In "36
        // 35 8:17 / /media/USB rw shared:1 - vfat /dev/sdb1 rw" it is field 7, with the type at 8
        // and the source at 9.
        if (fields.size() < 7 || separator < 6 || separator + 2 >= fields.size())
            continue;
        const auto device = fields[2];
        if (!device.containsChar (':') || !device.upToFirstOccurrenceOf (":", false, false).containsOnly ("0123456789") ||
            !device.fromFirstOccurrenceOf (":", false, false).containsOnly ("0123456789"))
            continue;

        MountEntry entry;
        entry.major = device.upToFirstOccurrenceOf (":", false, false).getIntValue();
        entry.minor = device.fromFirstOccurrenceOf (":", false, false).getIntValue();
        // Unescaping comes after the split, so a mount point with spaces is still one field.
        entry.root = unescapeMountText (fields[3]);
        entry.mountPoint = unescapeMountText (fields[4]);
        entry.type = unescapeMountText (fields[separator + 1]);
        entry.source = unescapeMountText (fields[separator + 2]);
        if (entry.mountPoint.startsWithChar ('/'))
            entries.push_back (std::move (entry));
    }
    return entries;
}

std::vector<MountEntry> playerMounts (const juce::String& mountInfo, const std::function<bool (int major, int minor)>& isRemovable)
{
    std::vector<MountEntry> mounts;
    std::set<std::pair<int, int>> devices;
    for (auto& entry : parseMountInfo (mountInfo))
    {
        // A root other than "/" means only a part of a file system is mounted there, such as a
        // bind mount of one folder.
        if (entry.root != "/" || isSystemFolder (entry.mountPoint) || virtualTypes.contains (entry.type))
            continue;

        const auto network = networkTypes.contains (entry.type);
        const auto optical = opticalTypes.contains (entry.type);
        // A mount in a media folder counts as removable without asking, even on a fixed disk.
        // Elsewhere isRemovable decides; without that function, or with major number 0, the answer
        // is no.
        const auto removable =
            !network && !optical &&
            (isMediaFolder (entry.mountPoint) || (entry.major != 0 && isRemovable && isRemovable (entry.major, entry.minor)));
        if (!network && !optical && !removable)
            continue;

        // A drive mounted twice is one drive.
        if (!devices.insert ({ entry.major, entry.minor }).second)
            continue;
        mounts.push_back (std::move (entry));
    }
    return mounts;
}

juce::String labelFromUdevRecord (const juce::String& record)
{
    juce::String plain, encoded;
    for (const auto& line : juce::StringArray::fromLines (record))
    {
        if (line.startsWith ("E:ID_FS_LABEL_ENC="))
            encoded = line.fromFirstOccurrenceOf ("=", false, false);
        else if (line.startsWith ("E:ID_FS_LABEL="))
            plain = line.fromFirstOccurrenceOf ("=", false, false);
    }
    // The encoded label is preferred because udev replaces unsafe characters in the plain one.
    if (encoded.isEmpty())
        return plain.trim();

    // udev writes every byte it finds unsafe as \xNN.
    const std::string raw (encoded.toRawUTF8());
    // Bytes are gathered first and decoded together, since one UTF-8 character can span several
    // escapes. "MY\x20USB" becomes "MY USB".
    std::string bytes;
    for (size_t i = 0; i < raw.size(); ++i)
    {
        if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x' && std::isxdigit ((unsigned char) raw[i + 2]) &&
            std::isxdigit ((unsigned char) raw[i + 3]))
        {
            bytes += (char) std::strtol (raw.substr (i + 2, 2).c_str(), nullptr, 16);
            i += 3;
        }
        else
            bytes += raw[i];
    }
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size()).trim();
}

juce::String driveName (const juce::String& volumeLabel, const juce::String& mountPoint)
{
    // A label of nothing but blanks counts as none, and the mount folder's name takes its place:
    // "/media/user/USB" gives "USB".
    const auto label = volumeLabel.substring (0, 64).trim();
    if (label.isNotEmpty())
        return label;
    const auto name = juce::File (mountPoint).getFileName();
    return name.isNotEmpty() ? name : mountPoint;
}

juce::String formatGigabytes (juce::uint64 bytes)
{
    // A gigabyte is 1024 * 1024 * 1024 bytes here, so a drive sold as 32 GB shows as 30 and one of
    // 8 GB as 7.5. The choice of format comes before rounding, so 9.96 is shown as "10.0".
    const auto gigabytes = (double) bytes / 1073741824.0;
    if (gigabytes >= 10)
        return juce::String ((juce::int64) std::round (gigabytes));
    return juce::String (gigabytes, 1);
}

juce::String driveLabel (const juce::String& name, juce::uint64 totalBytes, juce::uint64 freeBytes)
{
    return name + " (" + formatGigabytes (totalBytes) + " GB, " + formatGigabytes (freeBytes) + " GB free)";
}

std::vector<ExportDrive> exportDriveList()
{
    std::vector<ExportDrive> drives;
    for (const auto& mount : playerMounts (readSmallFile ("/proc/self/mountinfo", 1 << 24), sysfsRemovable))
    {
        const juce::File root (mount.mountPoint);
        // A mount whose folder can't be reached, or whose size can't be read below, is left out
        // and the rest are still listed.
        if (!root.isDirectory())
            continue;
        struct statvfs info;
        if (::statvfs (mount.mountPoint.toRawUTF8(), &info) != 0)
            continue;
        // Block counts are in units of f_frsize, and both factors are widened so that the product
        // doesn't overflow on 32-bit types.
        const auto total = (juce::uint64) info.f_blocks * (juce::uint64) info.f_frsize;
        // Only the total is tested: a full drive stays in the list with "0.0 GB free".
        if (total == 0)
            continue;
        // What this user may write, not the blocks kept for the system.
        const auto available = (juce::uint64) info.f_bavail * (juce::uint64) info.f_frsize;
        // The label comes last because finding it may mean opening the device.
        drives.push_back ({ root, driveLabel (driveName (volumeLabel (mount), mount.mountPoint), total, available) });
    }
    return drives;
}
juce::String fileSystemName (const juce::String& type, const juce::String& version)
{
    const auto lower = type.toLowerCase();
    if (lower == "vfat" || lower == "msdos" || lower == "fat")
    {
        const auto upper = version.toUpperCase();
        // An unknown FAT size gives plain "FAT". namesCountUtf16 relies on all these names
        // starting with "FAT".
        return upper == "FAT12" || upper == "FAT16" || upper == "FAT32" ? upper : juce::String ("FAT");
    }
    if (lower == "exfat")
        return "exFAT";
    if (lower == "ntfs" || lower == "ntfs3")
        return "NTFS";
    return type;
}

juce::String probeFileSystem (const juce::File& device)
{
    // The superblock gives the version along with the type, so a FAT volume gets its size in the
    // name. This works on an image file or a device that isn't mounted.
    auto values = blkidValues (device.getFullPathName());
    return values["TYPE"].isEmpty() ? juce::String() : fileSystemName (values["TYPE"], values["VERSION"]);
}

juce::String driveFileSystem (const juce::File& root)
{
    for (const auto& mount : parseMountInfo (readSmallFile ("/proc/self/mountinfo", 1 << 24)))
    {
        // Only the mount point itself matches; a folder inside the drive gives an empty name,
        // which namesCountUtf16 takes as a sign to go one folder up.
        if (juce::File (mount.mountPoint) != root)
            continue;
        // The mount names vfat without its FAT size, and FUSE drivers (ntfs-3g)
        // not at all: udev's record or the superblock tells.
        if (mount.major == 0 || (mount.type != "vfat" && mount.type != "fuseblk"))
            return fileSystemName (mount.type, {});
        const auto record = readSmallFile ("/run/udev/data/b" + juce::String (mount.major) + ":" + juce::String (mount.minor));
        auto type = udevValue (record, "ID_FS_TYPE"), version = udevValue (record, "ID_FS_VERSION");
        if (type.isEmpty())
            if (const auto path = devicePath (mount.major, mount.minor); path.isNotEmpty())
            {
                // Type and version are replaced together so that they describe the same reading.
                auto values = blkidValues (path);
                type = values["TYPE"];
                version = values["VERSION"];
            }
        // With no answer from either source the mount's own type is used, so vfat becomes "FAT"
        // and fuseblk stays as it is.
        return fileSystemName (type.isNotEmpty() ? type : mount.type, version);
    }
    return {};
}

bool namesCountUtf16 (const juce::File& folder)
{
    // The nearest folder up that is a mount point names the file system.
    for (auto f = folder;; f = f.getParentDirectory())
    {
        // FAT long names and exFAT limit a name by its UTF-16 units, where common Linux file
        // systems count bytes. The first folder with a known file system decides, whatever it is.
        if (const auto name = driveFileSystem (f); name.isNotEmpty())
            return name.startsWith ("FAT") || name == "exFAT";
        // The root is its own parent, so without this stop the loop would never end when no mount
        // is found.
        if (f.isRoot() || f.getParentDirectory() == f)
            return false;
    }
}
} // namespace tunelark
