# The JVM of the 32-bit Linux build's tests: Debian's i386 JDK 17, which
# scripts/setup.sh unpacks into KORVANE_I386_JDK (as a package it would have
# to be the amd64 JDK's version exactly, and its scripts run i386 programs).
# The tests run against its server VM unless KORVANE_TEST_JVM names another,
# such as its client VM; scripts/test.sh runs them against both.
set(KORVANE_I386_JDK /opt/korvane-i386-jdk/usr/lib/jvm/java-17-openjdk-i386
  CACHE PATH "The i386 JDK whose JVMs the 32-bit tests run against")
set(JAVA_JVM_LIBRARY ${KORVANE_I386_JDK}/lib/server/libjvm.so
  CACHE FILEPATH "The JVM library of the 32-bit tests")
if(NOT EXISTS ${JAVA_JVM_LIBRARY})
  message(FATAL_ERROR "No i386 JVM at ${JAVA_JVM_LIBRARY}: scripts/setup.sh unpacks it")
endif()

# A kernel that runs no 32-bit programs (built without IA-32 emulation, or
# under a hypervisor that offers none) still runs them under qemu-i386, which
# translates their code: the tests and the build's own tools then run through
# it. The i386 loader tells which kind of machine this is.
execute_process(COMMAND /lib/ld-linux.so.2 --version
  RESULT_VARIABLE korvane_i386_runs OUTPUT_QUIET ERROR_QUIET)
if(NOT korvane_i386_runs STREQUAL "0")
  find_program(KORVANE_QEMU_I386 qemu-i386 REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVANE_QEMU_I386})
  message(STATUS "This machine runs no 32-bit programs itself: the tests run under ${KORVANE_QEMU_I386}")
endif()
