/*
 * Checks how a mount table turns into a list of disk volumes, and how a path is matched to one of
 * them. The first tests feed text to the parsers and the filter. The fixture then builds a small
 * machine in a temporary folder and hands its paths to LinuxDiskService, so listing, udev names,
 * sysfs flags and probing run on known files. One test runs against the real machine and can check
 * general rules alone, and the last one holds the fake service to the same lookup rules.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "DiskService.h"
#include "FakeDiskService.h"

using namespace platform;
namespace fs = std::filesystem;

// Mount tables write special characters as a backslash and three octal digits: \040 is 4*8 = 32, a
// space. An escape that is incomplete or out of range is kept as text, since \400 would be 256 and
// fit no byte. A zero byte refuses the whole field, because it would cut the path short in C
// calls.
TEST(MountTableTest, FieldEscapesAreUndoneWithinBounds) {
    struct Case {
        const char* in;
        std::optional<std::string> out;
    } cases[] = {
        {"/media/My\\040Disk", "/media/My Disk"},
        {"a\\011b\\012c\\134d", "a\tb\nc\\d"},
        {"\\101\\102", "AB"},
        {"tail\\", "tail\\"},       // a backslash at the end stays
        {"short\\04", "short\\04"}, // fewer than three digits stay
        {"big\\400", "big\\400"},   // above one byte stays
        {"not\\08x", "not\\08x"},   // 8 is no octal digit
        {"nul\\000", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(unescapeMountField(c.in), c.out) << c.in;

    // Udev link names use \x and two hex digits instead. 0x2f is a slash, which cannot stand in a
    // single name, so it refuses the name just as a zero byte does, while unfinished escapes stay
    // as text.
    struct UdevCase {
        const char* in;
        std::optional<std::string> out;
    } udev[] = {
        {"My\\x20Stick", "My Stick"},
        {"\\x41\\x62", "Ab"},
        {"odd\\xZZ", "odd\\xZZ"},
        {"short\\x2", "short\\x2"},
        {"a\\x2fb", std::nullopt},  // would name a path
        {"a\\x00b", std::nullopt},
    };
    for (const UdevCase& c : udev) EXPECT_EQ(unescapeUdevName(c.in), c.out) << c.in;
}

TEST(MountTableTest, LinesParseWithAndWithoutOptionalFields) {
    // Two optional fields stand between the mount options and the lone dash, so type, source and
    // super options must be counted from the dash and not from the start of the line. The final
    // newline must not end up in superOptions.
    std::optional<MountInfoEntry> e = parseMountInfoLine(
        "36 35 98:0 /mnt1 /mnt/My\\040Disk rw,noatime shared:1 master:2 - ext3 /dev/root rw,errors=continue\n");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->major, 98u);
    EXPECT_EQ(e->minor, 0u);
    EXPECT_EQ(e->root, "/mnt1");
    EXPECT_EQ(e->mountPoint, "/mnt/My Disk");
    EXPECT_EQ(e->mountOptions, "rw,noatime");
    EXPECT_EQ(e->fileSystemType, "ext3");
    EXPECT_EQ(e->source, "/dev/root");
    EXPECT_EQ(e->superOptions, "rw,errors=continue");

    // With no optional fields the dash follows the mount options directly. The major number 259
    // also shows that device numbers are not limited to one byte.
    e = parseMountInfoLine("1 0 259:2 / / rw - btrfs /dev/nvme0n1p2 rw,subvol=/@");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->major, 259u);
    EXPECT_EQ(e->superOptions, "rw,subvol=/@");

    // One bad field refuses the whole line; no half-filled entry comes back. The device number
    // 99999999999 does not fit 32 bits and must be refused rather than wrapped.
    const char* malformed[] = {
        "",
        "36 35 98:0 /mnt1 /mnt rw shared:1 ext3 /dev/root rw",  // no separator
        "36 35 98:0 /mnt1 /mnt rw - ext3 /dev/root",            // too few after it
        "x 35 98:0 / /mnt rw - ext3 /dev/sda1 rw",
        "36 35 98 / /mnt rw - ext3 /dev/sda1 rw",
        "36 35 98:99999999999 / /mnt rw - ext3 /dev/sda1 rw",
        "36 35 98:0 / /mnt\\000x rw - ext3 /dev/sda1 rw",
        "36 35 98:0 /  rw - ext3 /dev/sda1 rw",                 // empty mount point
    };
    for (const char* line : malformed) EXPECT_FALSE(parseMountInfoLine(line)) << line;

    // The mount point alone is longer than the cap, so the line is too long although its fields
    // are well formed. Inside a table such a line and the garbage after it are skipped without
    // ending the parse: four lines give two entries.
    std::string longLine = "36 35 8:1 / /" + std::string(kMaxMountInfoLine, 'a') + " rw - ext4 /dev/sda1 rw";
    EXPECT_FALSE(parseMountInfoLine(longLine));
    std::string table = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n" + longLine + "\ngarbage\n2 1 8:2 / /home rw - ext4 /dev/sda2 rw";
    std::vector<MountInfoEntry> all = parseMountInfo(table);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].mountPoint, "/");
    EXPECT_EQ(all[1].mountPoint, "/home");  // the last line needs no newline
}

TEST(MountTableTest, OnlyWholeDiskFileSystemsCount) {
    // The device number cannot decide the matter, since btrfs shows major 0 just like tmpfs or
    // proc. Type, source and root have to agree: a root of /@ counts because it equals the subvol
    // option, while /@/srv lies below it and does not.
    struct Case {
        const char* line;
        bool disk;
    } cases[] = {
        {"1 0 8:1 / / rw - ext4 /dev/sda1 rw", true},
        {"1 0 8:17 / /media/stick rw - vfat /dev/sdb1 rw", true},
        {"1 0 8:33 / /media/win rw - fuseblk /dev/sdc1 rw", true},
        {"1 0 0:45 /@ / rw - btrfs /dev/sda2 rw,subvol=/@", true},
        {"1 0 0:45 /@/srv /srv rw - btrfs /dev/sda2 rw,subvol=/@", false},  // a sub-folder of a subvolume
        {"1 0 8:1 /var/lib/x/hosts /etc/hosts rw - ext4 /dev/sda1 rw", false},  // a container's bind mount
        {"1 0 0:30 / / rw - overlay overlay rw,lowerdir=/a", false},
        {"1 0 0:31 / /tmp rw - tmpfs tmpfs rw", false},
        {"1 0 0:32 / /dev/shm rw - tmpfs /dev/shm rw", false},  // even with a path for its source
        {"1 0 0:5 / /proc rw - proc proc rw", false},
        {"1 0 0:6 / /sys rw - sysfs sysfs rw", false},
        {"1 0 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw", false},
        {"1 0 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro", false},
        {"1 0 0:50 / /mnt/remote rw - fuse.sshfs /dev/fake rw", false},
        {"1 0 0:51 / /mnt/nfs rw - nfs4 /dev/fake rw", false},
        {"1 0 0:52 / /mnt/zfs rw - zfs pool/data rw", false},  // no device path
    };
    for (const Case& c : cases) {
        std::optional<MountInfoEntry> e = parseMountInfoLine(c.line);
        // The line has to parse first, so that a false answer below comes from the filter and not
        // from a malformed case.
        ASSERT_TRUE(e) << c.line;
        EXPECT_EQ(isDiskVolumeMount(*e), c.disk) << c.line;
    }
}

namespace {

// A machine in a folder: devices as plain files, udev links to them, a sysfs
// block tree and a mount table written by the test.
class LinuxDiskServiceTest : public ::testing::Test {
protected:
    fs::path m_root;
    // Rows written with this number claim the file system the test folder really lies on, so a
    // stat of a path inside the folder leads back to the listed volume.
    std::string m_devno;  // major:minor of the folder's own file system

    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so the template has to be a
        // writable array and not a string literal.
        char tmpl[] = "/tmp/disks-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // Resolves links on the way to the folder, so the mount points and device paths built from
        // it are already in their final form.
        m_root = fs::canonical(tmpl);
        struct stat st;
        ASSERT_EQ(::stat(m_root.c_str(), &st), 0);
        m_devno = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
        for (const char* d : {"dev", "by-uuid", "by-label", "sys/dev/block", "sys/devices/pci0/usb1/sdz/sdz1",
                              "sys/devices/pci0/ata1/sdy", "mnt/stick/DCIM", "mnt/plain", "elsewhere"})
            fs::create_directories(m_root / d);
        for (const char* d : {"dev/sdz1", "dev/sdy"}) std::ofstream(m_root / d) << "";
        // A relative link target counts from the folder of the link, so this leads to dev/sdz1
        // under the root. The name is in lower case, while the listing is expected to answer
        // ABCD-EF01.
        fs::create_symlink("../dev/sdz1", m_root / "by-uuid/abcd-ef01");
        // The doubled backslash puts a literal \x20 in the file name, which the service has to
        // decode to "My Stick".
        fs::create_symlink("../dev/sdz1", m_root / "by-label/My\\x20Stick");
        // The stick is a partition of a USB disk, reached by the folder's own device number.
        fs::create_symlink("../../devices/pci0/usb1/sdz/sdz1", m_root / "sys/dev/block" / m_devno);
        std::ofstream(m_root / "sys/devices/pci0/usb1/sdz/sdz1/partition") << "1\n";
        // The disk says it is not removable, yet the volume is expected to be ejectable. That
        // answer has to come from the USB part of the device path, and the flag sits on the parent
        // disk, not on the partition.
        std::ofstream(m_root / "sys/devices/pci0/usb1/sdz/removable") << "0\n";
        // A whole disk with removable media.
        fs::create_symlink("../../devices/pci0/ata1/sdy", m_root / "sys/dev/block/11:0");
        // The opposite case: no USB in the path, so the removable flag alone makes this disk
        // ejectable.
        std::ofstream(m_root / "sys/devices/pci0/ata1/sdy/removable") << "1\n";
    }
    void TearDown() override { fs::remove_all(m_root); }

    // The stream is a temporary that closes at the end of its statement, so the table is on disk
    // before the service exists. The probe setting is left at its default here.
    LinuxDiskService serviceWith(const std::string& table) {
        std::ofstream(m_root / "mountinfo") << table;
        return LinuxDiskService({(m_root / "mountinfo").string(), (m_root / "by-uuid").string(),
                                 (m_root / "by-label").string(), (m_root / "sys/dev/block").string()});
    }
    std::string at(const char* sub) const { return (m_root / sub).string(); }
};

}  // namespace

TEST_F(LinuxDiskServiceTest, ListsBlockVolumesWithUuidNameAndEjectability) {
    std::string r = m_root.string();
    // Of the seven rows two survive. Mounts 22, 25 and 26 share one mount point, where a later row
    // lies over an earlier one, so 26 stands for mnt/plain. Row 20 is no disk, row 23 shows a
    // sub-folder, and row 24 names a device that does not exist.
    std::string table =
        "20 1 0:30 / / rw - overlay overlay rw\n"
        "21 20 " + m_devno + " / " + r + "/mnt/stick rw - vfat " + r + "/dev/sdz1 rw\n"
        "22 20 11:0 / " + r + "/mnt/plain rw - ext4 /dev/some-other rw\n"
        "23 20 " + m_devno + " /DCIM " + r + "/elsewhere rw - vfat " + r + "/dev/sdz1 rw\n"  // bind mount
        "24 20 12:0 / " + r + "/mnt/gone rw - ext4 " + r + "/dev/missing rw\n"  // no such device here
        "25 20 0:31 / " + r + "/mnt/plain rw - tmpfs tmpfs rw\n"                // not listed, hides nothing listed
        "26 20 11:0 / " + r + "/mnt/plain ro - ext4 " + r + "/dev/sdy rw\n";   // hides mount 22
    LinuxDiskService service = serviceWith(table);
    std::vector<MountedVolume> got = service.mountedVolumes();
    // The order is that of the table. The second volume has no links, so its name falls back to
    // the last part of the mount point, and its empty device file leaves the uuid unknown, which
    // the last flag tells.
    std::vector<MountedVolume> want = {
        {at("mnt/stick"), at("dev/sdz1"), "vfat", "ABCD-EF01", "My Stick", true},
        {at("mnt/plain"), at("dev/sdy"), "ext4", "", "plain", true, true},  // no link, no file system to read
    };
    EXPECT_EQ(got, want);

    // Paths find their volume by file system first, then by the deepest mount point.
    EXPECT_EQ(service.volumeForPath(at("mnt/stick/DCIM")), want[0]);
    EXPECT_EQ(service.volumeForPath(at("mnt/stick")), want[0]);
    EXPECT_EQ(service.volumeForPath(at("elsewhere")), want[0]);  // the same file system, reached apart
    // A path that does not exist has no file system to ask for, so it gets no volume, not even
    // that of its parent folder.
    EXPECT_EQ(service.volumeForPath(at("mnt/stick/none")), std::nullopt);
    EXPECT_EQ(service.volumeForPath("/proc/self"), std::nullopt);  // a file system that is not listed
}

TEST_F(LinuxDiskServiceTest, MissingOrUnreadableTablesListNothing) {
    // A table that cannot be opened gives an empty list and no error.
    LinuxDiskService none({at("no-mountinfo"), at("by-uuid"), at("by-label"), at("sys/dev/block")});
    EXPECT_TRUE(none.mountedVolumes().empty());
    // Without udev links a volume still lists, by its mount point's name and without a uuid.
    LinuxDiskService bare({(m_root / "mountinfo").string(), at("no-udev"), at("no-udev"), at("sys/dev/block")});
    // The table is written after the service was made, so this passes only if the file is read at
    // listing time and not in the constructor.
    std::ofstream(m_root / "mountinfo") << "21 20 " << m_devno << " / " << at("mnt/stick") << " rw - vfat "
                                        << at("dev/sdz1") << " rw\n";
    std::vector<MountedVolume> got = bare.mountedVolumes();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].volumeUuid, "");
    // The links are gone and the device file is empty, so the uuid could not be found out. This
    // differs from a file system known to have none.
    EXPECT_TRUE(got[0].uuidUnknown);
    EXPECT_EQ(got[0].name, "stick");
}

TEST_F(LinuxDiskServiceTest, WithoutUdevTheFileSystemItselfTellsItsUuid) {
    // The probe is a plain function pointer, which lambdas without captures convert to. An
    // identity with empty fields means the file system was read and has no uuid; no identity at
    // all means it could not be read, and only that sets the unknown flag.
    struct Case {
        const char* name;
        std::optional<FileSystemIdentity> (*probe)(const std::string&);
        std::string uuid;
        std::string volumeName;
        bool unknown;
    } cases[] = {
        {"a uuid and a label", [](const std::string&) { return std::optional<FileSystemIdentity>({"9c1e-ab", "Holiday"}); },
         "9C1E-AB", "Holiday", false},
        {"no uuid: known to have none", [](const std::string&) { return std::optional<FileSystemIdentity>({"", ""}); }, "",
         "stick", false},
        {"unreadable", [](const std::string&) { return std::optional<FileSystemIdentity>(); }, "", "stick", true},
    };
    std::ofstream(m_root / "mountinfo") << "21 20 " << m_devno << " / " << at("mnt/stick") << " rw - vfat " << at("dev/sdz1") << " rw\n";
    for (const Case& c : cases) {
        // Both link folders are missing, so the uuid and label can come from nowhere but the probe
        // given as the fifth setting. The uuid is put in upper case, as it is for links: 9c1e-ab
        // becomes 9C1E-AB.
        LinuxDiskService service({(m_root / "mountinfo").string(), at("no-udev"), at("no-udev"), at("sys/dev/block"), c.probe});
        std::vector<MountedVolume> got = service.mountedVolumes();
        ASSERT_EQ(got.size(), 1u) << c.name;
        EXPECT_EQ(got[0].volumeUuid, c.uuid) << c.name;
        EXPECT_EQ(got[0].name, c.volumeName) << c.name;
        EXPECT_EQ(got[0].uuidUnknown, c.unknown) << c.name;
    }
}

TEST_F(LinuxDiskServiceTest, ProbingReadsTheSuperBlock) {
    EXPECT_EQ(probeFileSystem(at("dev/sdz1")), std::nullopt);  // empty: no file system
    EXPECT_EQ(probeFileSystem(at("dev/none")), std::nullopt);
    EXPECT_EQ(probeFileSystem(at("dev")), std::nullopt);        // a folder
    EXPECT_EQ(probeFileSystem("/dev/null"), std::nullopt);      // neither a disk nor an image
    const std::string image = at("ext.img");
    // -F is needed because the target is a plain file and not a block device. The fixed uuid and
    // label make the answer predictable, and the quotes keep the path one word in the shell.
    const std::string make = "mke2fs -q -F -t ext2 -U 0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0 -L Trip '" + image + "' 256 >/dev/null 2>&1";
    // mke2fs often lies in an sbin folder that is not on a normal user's path. A command that
    // fails skips the rest, after the refusals above have been checked.
    if (std::system(("PATH=$PATH:/usr/sbin:/sbin " + make).c_str()) != 0) GTEST_SKIP() << "mke2fs is not installed";
    std::optional<FileSystemIdentity> id = probeFileSystem(image);
    ASSERT_TRUE(id);
    // The probe answers the uuid in lower case; the change to upper case belongs to the listing.
    EXPECT_EQ(id->uuid, "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    EXPECT_EQ(id->label, "Trip");
}

// The mounts of the machine running the test are unknown, so this holds the listing to rules true
// of any machine, and an empty list passes too. The lookup of the root only has to return,
// whatever it answers.
TEST(SystemDiskServiceTest, ReadsTheMachineWithoutPseudoFileSystems) {
    for (const MountedVolume& v : systemDiskService().mountedVolumes()) {
        EXPECT_TRUE(v.mountPath.starts_with("/")) << v.mountPath;
        EXPECT_FALSE(v.name.empty()) << v.mountPath;
        EXPECT_NE(v.fileSystemType, "tmpfs");
        EXPECT_NE(v.fileSystemType, "overlay");
    }
    (void)systemDiskService().volumeForPath("/");
}

// The fake compares path text and asks no file system, so the paths here need not exist. The mount
// path is the key of a volume: mounting /media/a again swaps the entry but keeps it first in the
// list.
TEST(FakeDiskServiceTest, MountsReplaceByPathAndPathsFindTheDeepestVolume) {
    FakeDiskService disks;
    disks.mount({"/media/a", "/dev/sdb1", "vfat", "1111-2222", "A", true});
    disks.mount({"/media/a/inner", "/dev/sdc1", "ext4", "", "inner", false});
    disks.mount({"/", "/dev/sda1", "ext4", "ROOT", "root", false});
    disks.mount({"/media/a", "/dev/sdb1", "vfat", "3333-4444", "A2", true});  // replaces, keeps its place

    std::vector<MountedVolume> all = disks.mountedVolumes();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].name, "A2");
    // This path lies under all three mounts, and the longest mount path wins.
    EXPECT_EQ(disks.volumeForPath("/media/a/inner/x")->name, "inner");
    EXPECT_EQ(disks.volumeForPath("/media/a")->name, "A2");
    EXPECT_EQ(disks.volumeForPath("/media/ab")->name, "root");  // not under /media/a

    disks.unmount("/");
    // With the root gone nothing covers this path, and sharing the leading text /media/a is not
    // enough.
    EXPECT_EQ(disks.volumeForPath("/media/ab"), std::nullopt);
    // One listing was asked for above; the four path lookups do not count as listings.
    EXPECT_EQ(disks.listingCount(), 1u);
}
