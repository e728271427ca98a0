# One JDK for everything: the javac on the PATH decides, unless JAVA_HOME does.
if(NOT DEFINED ENV{JAVA_HOME})
  find_program(KORVANE_JAVAC javac NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  file(REAL_PATH ${KORVANE_JAVAC} javac_path)
  cmake_path(GET javac_path PARENT_PATH java_bin)
  cmake_path(GET java_bin PARENT_PATH java_home)
  set(ENV{JAVA_HOME} ${java_home})
endif()
