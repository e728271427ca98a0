# The 32-bit x86 Linux build of the library and its test hosts (-m32), to run
# them against an i386 JVM: the pointer size and the calling conventions of
# the terminal's process, on a real JVM. Needs g++-multilib.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# 64-bit file offsets and inode numbers, as on every current 32-bit system:
# without them stat and readdir fail on large files and on file systems whose
# inode numbers don't fit in 32 bits.
set(CMAKE_C_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64")
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)
