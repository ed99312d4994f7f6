/*
 * Builds whole archives in memory by driving libarchive's writer. A format name picks the
 * container and the compression filter, the output callback gathers the bytes in a string, and
 * each entry becomes a header plus, for a regular file, its data. The Deflate64 variant takes such
 * a finished zip and rewrites the method fields in its headers.
 */
#include "tests/support/archive_writer.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

namespace archives {

namespace {

// libarchive's write callback; client is the output string passed to archive_write_open. Returning
// the full length reports the whole block as consumed.
la_ssize_t append(archive*, void* client, const void* buffer, size_t length) {
    static_cast<std::string*>(client)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

}  // namespace

std::string write_archive(const std::string& format, const std::vector<Entry>& entries, const std::string& passphrase) {
    std::string out;
    archive* a = archive_write_new();
    if (format == "zip" || format == "zip-stored") {
        archive_write_set_format_zip(a);
        if (format == "zip-stored") archive_write_set_options(a, "zip:compression=store");
    } else if (format == "7z") {
        archive_write_set_format_7zip(a);
    } else if (format == "tar" || format == "tar.gz") {
        archive_write_set_format_pax_restricted(a);
        if (format == "tar.gz") archive_write_add_filter_gzip(a);
    } else {
        // Raw has no member headers and takes a single entry, so the output is just the compressed
        // stream. Any name not matched above lands here, and all but "gz" get xz.
        archive_write_set_format_raw(a);
        if (format == "gz")
            archive_write_add_filter_gzip(a);
        else
            archive_write_add_filter_xz(a);
    }
    if (!passphrase.empty()) {
        EXPECT_EQ(archive_write_set_options(a, "zip:encryption=traditional"), ARCHIVE_OK) << archive_error_string(a);
        EXPECT_EQ(archive_write_set_passphrase(a, passphrase.c_str()), ARCHIVE_OK);
    }
    // Without this libarchive pads the last block with zeros up to its full block size.
    archive_write_set_bytes_in_last_block(a, 1);
    EXPECT_EQ(archive_write_open(a, &out, nullptr, append, nullptr), ARCHIVE_OK) << archive_error_string(a);
    for (const Entry& e : entries) {
        archive_entry* ae = archive_entry_new();
        archive_entry_set_pathname(ae, e.path.c_str());
        archive_entry_set_mtime(ae, e.mtime, 0);
        archive_entry_set_perm(ae, e.perm);
        bool data = false;
        switch (e.type) {
            case Entry::FILE:
                archive_entry_set_filetype(ae, AE_IFREG);
                archive_entry_set_size(ae, static_cast<la_int64_t>(e.data.size()));
                data = true;
                break;
            case Entry::FOLDER: archive_entry_set_filetype(ae, AE_IFDIR); break;
            case Entry::SYMLINK:
                archive_entry_set_filetype(ae, AE_IFLNK);
                archive_entry_set_symlink(ae, e.data.c_str());
                break;
            case Entry::HARDLINK:
                // A hard link gets no size and no data, only the path of the member it points to.
                archive_entry_set_filetype(ae, AE_IFREG);
                archive_entry_set_hardlink(ae, e.data.c_str());
                break;
            case Entry::FIFO: archive_entry_set_filetype(ae, AE_IFIFO); break;
        }
        EXPECT_EQ(archive_write_header(a, ae), ARCHIVE_OK) << e.path << ": " << archive_error_string(a);
        if (data && !e.data.empty()) {
            EXPECT_EQ(archive_write_data(a, e.data.data(), e.data.size()), static_cast<la_ssize_t>(e.data.size()))
                << archive_error_string(a);
        }
        archive_entry_free(ae);
    }
    // Closing flushes what is still buffered and writes the trailing parts, such as a zip's
    // central directory, so out is complete only from here on.
    EXPECT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
    archive_write_free(a);
    return out;
}

std::string deflate64_zip(const std::vector<Entry>& entries) {
    // Stored members have method 0 in a two-byte little-endian field, so setting the low byte to 9
    // is enough. The data itself stays as it was.
    std::string zip = write_archive("zip-stored", entries);
    // The method field: 8 bytes into a local header, 10 into a central one.
    for (size_t at = zip.find("PK\3\4"); at != std::string::npos; at = zip.find("PK\3\4", at + 4)) zip[at + 8] = 9;
    for (size_t at = zip.find("PK\1\2"); at != std::string::npos; at = zip.find("PK\1\2", at + 4)) zip[at + 10] = 9;
    return zip;
}

}  // namespace archives
