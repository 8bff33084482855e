// Which names of a whole listing are the volume's own: the rows an NTFS, exFAT or FAT listing holds beside the
// user's files, told by name and address, never by a name alone where a user may give it.
#include "scan/fls_volume_structures.h"

#include <gtest/gtest.h>

namespace quillmar::scan {
namespace {

TEST(FlsVolumeStructures, NtfsMetadataByRecordAndPlaceAndWhatFlsMakesUp)
{
    struct Row {
        const char* inode;
        const char* path;
        bool structure;
    };
    const Row rows[] = {
        { "0-128-1", "/$MFT", true },
        { "8-128-1", "/$BadClus:$Bad", true },
        { "11-144-2", "/$Extend", true },
        { "25-144-2", "/$Extend/$ObjId:$O", true },
        { "15-128-1", "/Data/a.txt", true },
        { "16-128-2", "/Data/a.txt", false },
        { "2094-144-2", "/$Recycle.Bin", false },
        { "30-128-2", "/$Extended/a.txt", false },
        { "30-128-2", "/Data/$Extend/a.txt", false },
        // FAT and exFAT addresses: the volume's first entries are the user's files.
        { "4", "/README.TXT", false },
        { "11", "/$Extend/a.txt", false },
        { "388", "/$ALLOC_BITMAP", true },
        { "387", "/EXFAT (Volume Label Entry)", true },
        { "3", "/FAT32       (Volume Label Entry)", true },
        { "3-x", "/a.txt", false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.inode) + " " + row.path);
        tools::FlsEntry entry;
        entry.inode = row.inode;
        entry.path = row.path;
        entry.name = entry.path.substr(entry.path.rfind('/') + 1);
        EXPECT_EQ(is_volume_structure_entry(entry), row.structure);
    }
}

} // namespace
} // namespace quillmar::scan
