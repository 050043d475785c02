/*
 * Fixed inputs with known answers drive the size, label and mount-table functions, so those tests
 * don't depend on the machine. They follow a drive's path into the list: mount lines are parsed
 * and filtered, a name is picked from the udev label or the mount point, and sizes are added to
 * the text. The last test runs the whole chain on the real system and can check just the form of
 * the result.
 */
#include "interop/ExportDrives.h"

#include <gtest/gtest.h>

#include <set>

using namespace tunelark;

TEST (ExportDrives, GigabytesAreWholeFromTenAndOneDecimalBelow)
{
    // Sizes are divided by 1073741824. The 10.5 case multiplies before it divides, since 21 / 2
    // alone would be 10 in integer arithmetic.
    const std::pair<juce::uint64, const char*> cases[]{
        { 32000000000ull, "30" },   // 29.80
        { 15500000000ull, "14" },   // 14.44
        { 4000000000ull, "3.7" },   // 3.73
        { 2000000000ull, "1.9" },   // 1.86
        { 10700000000ull, "10.0" }, // 9.965: tested against 10 before rounding
        { 11166914969ull, "10" },   // 10.4
        { 0, "0.0" },
        { 1073741824ull * 932, "932" },
        { 1073741824ull * 21 / 2, "11" }, // 10.5 rounds away from zero
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ (formatGigabytes (bytes), text) << bytes;

    EXPECT_EQ (driveLabel ("E-STICK", 32000000000ull, 15500000000ull), "E-STICK (30 GB, 14 GB free)");
    EXPECT_EQ (driveLabel ("CARD", 4000000000ull, 2000000000ull), "CARD (3.7 GB, 1.9 GB free)");
}

TEST (ExportDrives, NamesComeFromTheLabelElseTheMountPoint)
{
    // The doubled backslash puts the four characters \x20 into the record. The plain label has an
    // underscore in place of the space, so reading it first would give "MY_STICK".
    const char* const record = "S:disk/by-label/MY\\x20STICK\nE:ID_FS_TYPE=vfat\nE:ID_FS_LABEL=MY_STICK\nE:ID_FS_LABEL_ENC=MY\\x20STICK\n";
    EXPECT_EQ (labelFromUdevRecord (record), "MY STICK");
    EXPECT_EQ (labelFromUdevRecord ("E:ID_FS_LABEL=DJ_USB\n"), "DJ_USB") << "no encoded form";
    // The escapes stand for bytes, not characters: c3 and a9 together form one UTF-8 letter, so
    // they must be joined before the text is decoded.
    EXPECT_EQ (labelFromUdevRecord ("E:ID_FS_LABEL_ENC=Caf\\xc3\\xa9\\x2fSets\n"), juce::String::fromUTF8 ("Caf\xc3\xa9/Sets"));
    EXPECT_EQ (labelFromUdevRecord ("E:ID_FS_TYPE=exfat\nE:ID_FS_UUID=1234-ABCD\n"), "");
    EXPECT_EQ (labelFromUdevRecord (""), "");

    EXPECT_EQ (driveName ("MY STICK", "/media/dj/MY STICK"), "MY STICK");
    EXPECT_EQ (driveName ("", "/media/dj/1234-ABCD"), "1234-ABCD") << "a stick without a label";
    // A label of nothing but spaces counts as missing, so the last part of the mount point is
    // used.
    EXPECT_EQ (driveName ("  ", "/mnt/nas"), "nas");
    EXPECT_EQ (driveName (juce::String::repeatedString ("L", 80), "/mnt/x"), juce::String::repeatedString ("L", 64));
    EXPECT_EQ (driveName ("", "/"), "/");
}

TEST (ExportDrives, OnlyMountsAPlayerCouldBeGivenAreListed)
{
    // Some lines have no "shared:" field, so the type and source have to be found from the lone
    // dash and not by counting fields.
    const char* const mountInfo =
        "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"                                 // internal disk
        "25 22 8:1 / /boot/efi rw,relatime shared:2 - vfat /dev/sda1 rw\n"                        // system mount
        "26 22 0:23 / /tmp rw,nosuid shared:3 - tmpfs tmpfs rw\n"                                 // memory
        "27 22 8:3 / /home rw,relatime shared:4 - ext4 /dev/sda3 rw\n"                            // internal disk
        "40 22 8:17 / /media/dj/E-STICK rw,nosuid,nodev shared:20 - vfat /dev/sdb1 rw,uid=1000\n" // USB stick
        "41 22 179:1 / /media/dj/SD\\040CARD rw,nosuid shared:21 - exfat /dev/mmcblk0p1 rw\n"     // SD card, no removable flag
        "42 22 0:50 / /mnt/nas rw,relatime shared:22 - nfs4 nas:/music rw,vers=4.2\n"             // NFS
        "43 22 0:51 / /mnt/smb rw,relatime shared:23 - cifs //nas/share rw,vers=3.1.1\n"          // CIFS
        "44 22 11:0 / /media/dj/CD ro,nosuid shared:24 - iso9660 /dev/sr0 ro\n"                   // optical
        "45 22 8:3 /dj/usb-copy /mnt/bound rw,relatime shared:4 - ext4 /dev/sda3 rw\n"            // bind mount of a folder
        "46 22 8:17 / /mnt/again rw,relatime - vfat /dev/sdb1 rw\n"                               // the stick a second time
        "47 22 8:33 / /mnt/stick2 rw,relatime - vfat /dev/sdc1 rw\n"                              // removable by its flag
        "48 22 8:49 / /mnt/external rw,relatime - ext4 /dev/sdd1 rw\n"                            // a fixed external disk
        "49 22 0:60 / /media/dj/ram rw - tmpfs tmpfs rw\n"                                        // memory, even under media
        "50 22 0:61 / /run/user/1000 rw,nosuid shared:30 - tmpfs tmpfs rw\n"
        "51 22 0:62 / /home/dj/remote rw,nosuid shared:31 - fuse.sshfs dj@host: rw\n" // sshfs
        "52 22 8:65 / /run/media/dj/KEY rw,nosuid shared:32 - vfat /dev/sde1 rw\n"    // removable, other media folder
        "53 22 0:70 / /proc/fs/nfsd rw - nfsd nfsd rw\n"
        "this line is no mount\n"
        "54 22 8:81 / /media/dj/short rw\n"; // cut short

    std::set<std::pair<int, int>> asked;
    const auto removable = [&asked] (int major, int minor)
    {
        asked.insert ({ major, minor });
        // 179:1 and 8:65 get false here and are still expected in the list, so this flag is not
        // the sole way in. 8:17 gets true but is mounted twice, and just its first mount is
        // expected.
        return (major == 8 && minor == 17) || (major == 8 && minor == 33);
    };

    juce::StringArray listed;
    for (const auto& mount : playerMounts (mountInfo, removable))
        listed.add (mount.mountPoint + " " + mount.type);
    EXPECT_EQ (listed,
               juce::StringArray ({ "/media/dj/E-STICK vfat", "/media/dj/SD CARD exfat", "/mnt/nas nfs4", "/mnt/smb cifs",
                                    "/media/dj/CD iso9660", "/mnt/stick2 vfat", "/home/dj/remote fuse.sshfs", "/run/media/dj/KEY vfat" }));
    EXPECT_EQ (asked.count ({ 0, 60 }), 0u) << "file systems without a device have no removable flag";

    const auto entries = parseMountInfo (mountInfo);
    // Of the 20 lines, the one without fields and the one that ends before the dash are dropped.
    // This is an ASSERT because the indexes below would read past the end of a shorter list.
    ASSERT_EQ (entries.size(), 18u);
    EXPECT_EQ (entries[5].major, 179);
    EXPECT_EQ (entries[5].minor, 1);
    EXPECT_EQ (entries[5].source, "/dev/mmcblk0p1");
    EXPECT_EQ (entries[9].root, "/dj/usb-copy");

    EXPECT_TRUE (playerMounts ("22 1 8:2 / / rw - ext4 /dev/sda2 rw\n", removable).empty());
    EXPECT_TRUE (playerMounts ("", removable).empty());
}

TEST (ExportDrives, TheListOfThisMachineHoldsOnlyReadableFolders)
{
    // The list may be empty on a machine without such drives, and the test then passes without
    // checking anything.
    for (const auto& drive : exportDriveList())
    {
        EXPECT_TRUE (drive.root.isDirectory()) << drive.root.getFullPathName();
        EXPECT_NE (drive.root.getFullPathName(), "/");
        EXPECT_TRUE (drive.label.endsWith (" GB free)")) << drive.label;
    }
}
