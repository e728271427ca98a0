/*
 * Lists a zip archive's members and reads single ones, inflating with zlib where needed.
 * readJarMembers finds the end record in the file's tail, follows it to the central directory and
 * keeps what readJarMember needs later: method, sizes and the local header's offset. Each call
 * opens the file anew, so a list holds only while the jar stays unchanged.
 */
#include "jar_file.h"

#include <zlib.h>

#include <fstream>

namespace {

// Zip numbers are stored lowest byte first, so the loop starts at the last: 50 4b 03 04 gives
// 0x04034b50. There is no range check, so callers make sure that `width` bytes exist at `at`.
std::uint32_t little(const std::string& bytes, size_t at, int width)
{
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// `length` bytes at `offset`; false when the file is shorter.
bool readSpan(std::ifstream& file, std::uint64_t offset, size_t length, std::string& bytes)
{
    bytes.assign(length, '\0');
    return static_cast<bool>(file.seekg(static_cast<std::streamoff>(offset)))
        && static_cast<bool>(file.read(bytes.data(), static_cast<std::streamsize>(length)));
}

// The end of central directory record: within the last 64 KB and 22 bytes,
// since a comment of up to 65535 bytes may follow it.
size_t findDirectoryEnd(const std::string& bytes)
{
    if (bytes.size() < 22)
        return std::string::npos;
    const size_t lowest = bytes.size() > 65557 ? bytes.size() - 65557 : 0;
    // Searches backwards, so the match nearest the end wins. The stop is tested inside the loop
    // because `at` is unsigned and would wrap below 0.
    for (size_t at = bytes.size() - 22;; --at) {
        if (little(bytes, at, 4) == 0x06054b50)
            return at;
        if (at == lowest)
            return std::string::npos;
    }
}

bool inflateMember(const std::string& packed, std::uint32_t size, std::string& bytes)
{
    // The whole output is allocated beforehand, which lets a single inflate call with Z_FINISH do
    // the work.
    bytes.assign(size, '\0');
    z_stream stream {};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) // raw deflate, as zip stores it
        return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = reinterpret_cast<Bytef*>(bytes.data());
    stream.avail_out = size;
    const int result = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    // The stream must end and also fill exactly the size the directory gave; a shorter result
    // would leave zeros at the end.
    return result == Z_STREAM_END && stream.total_out == size;
}

} // namespace

bool readJarMembers(const std::string& path, std::vector<JarMember>& members, std::string& error)
{
    // Only the archive's end and its directory are read, however large the jar.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        error = path + ": can't be opened";
        return false;
    }
    // The file was opened at its end, so the position is its length.
    const std::uint64_t length = static_cast<std::uint64_t>(file.tellg());
    const std::uint64_t tailStart = length > 65557 ? length - 65557 : 0;
    std::string tail, directory;
    const size_t end = readSpan(file, tailStart, length - tailStart, tail) ? findDirectoryEnd(tail)
                                                                           : std::string::npos;
    if (end == std::string::npos) {
        error = path + ": is not a jar (no zip directory)";
        return false;
    }
    // In the end record the member count is at 10, the directory's size at 12 and its offset at
    // 16, the last counted from the start of the file, not of `tail`.
    const std::uint32_t count = little(tail, end + 10, 2);
    const std::uint32_t directoryOffset = little(tail, end + 16, 4);
    // All bits set means that the real value is in a zip64 record.
    if (count == 0xffff || directoryOffset == 0xffffffff) {
        error = path + ": is a zip64 archive, which can't be read here";
        return false;
    }
    if (!readSpan(file, directoryOffset, little(tail, end + 12, 4), directory)) {
        error = path + ": its zip directory is cut short";
        return false;
    }
    size_t at = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // 46 bytes is an entry's fixed part. Checking it first keeps the fixed-offset reads below
        // inside the directory.
        if (at + 46 > directory.size() || little(directory, at, 4) != 0x02014b50) {
            error = path + ": its zip directory is cut short";
            return false;
        }
        JarMember member;
        member.method = static_cast<std::uint16_t>(little(directory, at + 10, 2));
        member.compressedSize = little(directory, at + 20, 4);
        member.size = little(directory, at + 24, 4);
        const std::uint32_t nameLength = little(directory, at + 28, 2);
        // The lengths of the extra field and the comment, which follow the name and are passed
        // over.
        const std::uint32_t skipped = little(directory, at + 30, 2) + little(directory, at + 32, 2);
        member.localHeader = little(directory, at + 42, 4);
        member.name = directory.substr(at + 46, nameLength);
        // Members are appended as they are read, so a failure further on leaves the earlier ones
        // in the list; ClassPathFiles::members clears it then.
        members.push_back(member);
        // With a 10-byte name, no extra field and no comment, the next entry starts 56 bytes on.
        at += 46 + nameLength + skipped;
    }
    return true;
}

bool readJarMember(
    const std::string& path, const JarMember& member, std::string& bytes, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    std::string header(30, '\0');
    if (!file.seekg(member.localHeader) || !file.read(header.data(), 30)
        || little(header, 0, 4) != 0x04034b50) {
        error = path + ": " + member.name + " can't be read";
        return false;
    }
    // The local header has its own name and extra lengths, and its extra field can differ from the
    // directory's, so the data's start is worked out from here. The file stands just after the 30
    // fixed bytes.
    file.seekg(little(header, 26, 2) + little(header, 28, 2), std::ios::cur);
    // The size comes from the directory, since a local header may hold 0 when the sizes were
    // written after the data.
    std::string packed(member.compressedSize, '\0');
    if (!file.read(packed.data(), member.compressedSize)) {
        error = path + ": " + member.name + " is cut short";
        return false;
    }
    if (member.method == 0) {
        bytes = std::move(packed);
        return true;
    }
    // Any method other than stored or deflated ends in the same error as a failed inflate.
    if (member.method == 8 && inflateMember(packed, member.size, bytes))
        return true;
    error = path + ": " + member.name + " can't be inflated";
    return false;
}
