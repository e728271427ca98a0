// The members of a jar (a zip archive) by name, and a member's bytes: enough
// to find classes without a JVM. Stored and deflated members are read (what
// `jar` and every build tool write); zip64 archives are not, and say so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct JarMember {
    std::string name;
    std::uint16_t method = 0; // 0 stored, 8 deflated
    std::uint32_t compressedSize = 0, size = 0, localHeader = 0;
};

// The archive's members from its central directory; false with the reason.
bool readJarMembers(const std::string& path, std::vector<JarMember>& members, std::string& error);

// One member's bytes, inflated; false with the reason.
bool readJarMember(
    const std::string& path, const JarMember& member, std::string& bytes, std::string& error);
