// Where a save goes: what it replaces, what it writes in place, what it refuses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "FileTestHelpers.h"
#include "OrdinaryUser.h"
#include "TempDir.h"
#include "results/ArchiveWriter.h"
#include "results/UnfinishedFiles.h"

namespace {

// Saves 'content' to strPath; 0 on success, else 100 + the cause of the file error.
int Save(const std::string& strPath, const std::string& content) {
    // Returns 0 on success and 100 plus the cause otherwise, so no cause, not even one numbered 0,
    // can be mistaken for success.
    try {
        CArchiveWriter ar(strPath, false);
        ar.WriteRaw(content.data(), content.size());
        ar.Commit();
        return 0;
    } catch (const CFileException& e) {
        return 100 + int(e.GetCause());
    }
}

int Failed(CFileException::Cause cause) {
    return 100 + int(cause);
}

// A folder the ordinary user of AsOrdinaryUser owns.
class SaveTarget : public testing::Test {
protected:
    // The temporary folder is handed to the ordinary user, so saves run as that user can create
    // files in it.
    void SetUp() override { Own(m_dir.Path()); }
    void Own(const std::string& strPath) { ASSERT_TRUE(GiveToOrdinaryUser(strPath)); }
    std::string File(const std::string& strName, const std::string& content, mode_t nMode) {
        std::string strPath = m_dir.WriteFile(strName, content);
        chmod(strPath.c_str(), nMode);
        Own(strPath);
        return strPath;
    }
    CTempDir m_dir;
};

TEST_F(SaveTarget, AWriteProtectedFileIsRefused) {
    // The file has mode 0444 in a writable folder. The save is refused with accessDenied even
    // though replacing the file would be possible, and the mode is left as it was.
    std::string strPath = File("ro.sr", "old", 0444);
    EXPECT_EQ(AsOrdinaryUser([&] { return Save(strPath, "new"); }),
              Failed(CFileException::accessDenied));
    EXPECT_EQ(ReadBytes(strPath), "old");
    EXPECT_EQ(FileMode(strPath), 0444u);
}

TEST_F(SaveTarget, AFolderWithoutWritePermissionIsWrittenInPlace) {
    std::filesystem::create_directory(m_dir.Path() / "ro");
    Own(m_dir / "ro");
    std::string strPath = File("ro/f.sr", "old content", 0644);
    // With the folder at 0555, no temporary file can be made beside the target, so the save must
    // write into the existing file. 'new' is shorter than 'old content', so the file must also be
    // cut.
    chmod((m_dir / "ro").c_str(), 0555);
    EXPECT_EQ(AsOrdinaryUser([&] { return Save(strPath, "new"); }), 0);
    // Write permission is restored so the temporary folder can be removed afterwards.
    chmod((m_dir / "ro").c_str(), 0755);
    EXPECT_EQ(ReadBytes(strPath), "new") << "cut to the new length";
    EXPECT_EQ(FileCount(m_dir.Path() / "ro"), 1);
}

TEST_F(SaveTarget, HardLinksKeepSharingTheContent) {
    std::string strPath = File("a.sr", "old", 0644);
    // A second name for the same file: the save must keep the link shared, so b.sr shows the new
    // content.
    ASSERT_EQ(link(strPath.c_str(), (m_dir / "b.sr").c_str()), 0);
    EXPECT_EQ(Save(strPath, "new"), 0);
    EXPECT_EQ(ReadBytes(m_dir / "b.sr"), "new");
}

TEST_F(SaveTarget, TheReplacedFileKeepsItsModeAndOwner) {
    std::string strPath = File("shared.sr", "old", 0664);
    // umask 022 would strip group write from a freshly made file, so 0664 surviving shows the mode
    // is copied from the old file.
    mode_t nMask = umask(022);
    EXPECT_EQ(Save(strPath, "new"), 0) << "as root: the atomic route with the owner carried over";
    umask(nMask);
    EXPECT_EQ(ReadBytes(strPath), "new");
    EXPECT_EQ(FileMode(strPath), 0664u);
    struct stat st {};
    ASSERT_EQ(stat(strPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid() == 0 ? kOrdinaryUser : geteuid());
    EXPECT_EQ(FileCount(m_dir.Path()), 1);
}

TEST_F(SaveTarget, DevicesAndPipesAreWrittenNotReplaced) {
    EXPECT_EQ(AsOrdinaryUser([] { return Save("/dev/null", "x"); }), 0);
    struct stat st {};
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    std::string strFifo = m_dir / "pipe";
    ASSERT_EQ(mkfifo(strFifo.c_str(), 0666), 0);
    Own(strFifo);
    std::string received;
    // Opening a FIFO for writing waits for a reader. The reader therefore runs on its own thread
    // and reads until the writer closes.
    std::thread reader([&] {
        int fd = open(strFifo.c_str(), O_RDONLY);
        char buf[64];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            received.append(buf, std::size_t(n));
        close(fd);
    });
    EXPECT_EQ(AsOrdinaryUser([&] { return Save(strFifo, "through the pipe"); }), 0);
    reader.join();
    EXPECT_EQ(received, "through the pipe");
    // lstat shows the pipe is still a pipe and was not replaced by a regular file.
    ASSERT_EQ(lstat(strFifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(SaveTarget, LinksAreFollowedToTheirEnd) {
    // A chain of two links, the last one dangling: the file is made where the chain ends.
    std::filesystem::create_symlink("real.sr", m_dir.Path() / "b.sr");
    std::filesystem::create_symlink(m_dir / "b.sr", m_dir.Path() / "a.sr");
    EXPECT_EQ(Save(m_dir / "a.sr", "new"), 0);
    EXPECT_EQ(ReadBytes(m_dir / "real.sr"), "new");
    EXPECT_TRUE(std::filesystem::is_symlink(m_dir.Path() / "a.sr"));
    EXPECT_TRUE(std::filesystem::is_symlink(m_dir.Path() / "b.sr"));

    std::filesystem::create_symlink("loop2", m_dir.Path() / "loop1");
    std::filesystem::create_symlink("loop1", m_dir.Path() / "loop2");
    // Two links that point at each other have no end, and the save fails with badPath.
    EXPECT_EQ(Save(m_dir / "loop1", "x"), Failed(CFileException::badPath));
}

TEST_F(SaveTarget, AMissingFolderIsAnInvalidPath) {
    EXPECT_EQ(Save(m_dir / "no/such/f.sr", "x"), Failed(CFileException::badPath));
}

TEST_F(SaveTarget, TheTemporaryFileIsRegisteredWhileItExists) {
    {
        CArchiveWriter ar(m_dir / "big.sr", false);
        ar.WriteRaw("x", 1);
        // Before Commit, only the temporary file exists in the folder; big.sr itself has not been
        // made yet.
        EXPECT_EQ(FileCount(m_dir.Path()), 1);
        RemoveUnfinishedFiles(); // what the process does when it must end at once
        // The registered temporary file is deleted. The writer is then destroyed after its file is
        // already gone.
        EXPECT_EQ(FileCount(m_dir.Path()), 0);
    }
    // A committed save is no longer registered.
    EXPECT_EQ(Save(m_dir / "done.sr", "x"), 0);
    // After Commit the file is no longer registered, so removal leaves done.sr in place.
    RemoveUnfinishedFiles();
    EXPECT_EQ(ReadBytes(m_dir / "done.sr"), "x");
}

} // namespace
