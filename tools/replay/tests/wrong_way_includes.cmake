# Builds each of CHECKS ("TARGET=HEADER", or "TARGET=" for a source that must
# build) in BUILD_DIR: a source that includes the header of a part above its
# own must fail, for that header not being found.
foreach(check IN LISTS CHECKS)
  string(REPLACE "=" ";" pair "${check}")
  list(GET pair 0 target)
  list(LENGTH pair length)
  set(header "")
  if(length GREATER 1)
    list(GET pair 1 header)
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(header STREQUAL "")
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${target} includes only its own and lower parts' headers but "
        "doesn't build:\n${output}")
    endif()
    message(STATUS "${target}: builds")
  else()
    if(status EQUAL 0)
      message(FATAL_ERROR "${target} includes ${header}, a header of a part above its own, "
        "and still builds")
    endif()
    if(NOT output MATCHES "${header}: No such file")
      message(FATAL_ERROR "${target} fails for another reason than ${header} out of "
        "reach:\n${output}")
    endif()
    message(STATUS "${target}: ${header} is out of reach")
  endif()
endforeach()

# A path in an include would reach around the parts' include folders.
file(GLOB_RECURSE sources ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
foreach(source IN LISTS sources)
  file(STRINGS ${source} around REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*/")
  if(around)
    message(FATAL_ERROR "${source} includes a header by its path, past its part's reach: "
      "${around}")
  endif()
endforeach()
message(STATUS "no source includes a header by its path")
