# The release package: a ZIP that a user unpacks into the terminal's data
# folder (File > Open Data Folder). `cmake --build build-win32 --target
# package` makes build-win32/korvane-<version>.zip; packaging/contents.txt
# lists it.
set(package_dir ${CMAKE_CURRENT_LIST_DIR})
get_target_property(korvane_api_jar korvane_java_api JAR_FILE)
get_target_property(korvane_samples_jar korvane_java_samples JAR_FILE)

# The DLL alone, without its import library.
install(FILES $<TARGET_FILE:korvane> ${package_dir}/korvane.properties DESTINATION MQL4/Libraries)
install(FILES ${korvane_api_jar} ${korvane_samples_jar} DESTINATION MQL4/Libraries/java)
install(FILES ${PROJECT_SOURCE_DIR}/mql4/Include/korvane.mqh DESTINATION MQL4/Include)
install(FILES ${PROJECT_SOURCE_DIR}/mql4/Experts/KorvaneSample.mq4
  ${PROJECT_SOURCE_DIR}/mql4/Experts/KorvaneRecorder.mq4 DESTINATION MQL4/Experts)
# INSTALL.txt names the version it came with.
configure_file(${package_dir}/INSTALL.txt ${CMAKE_BINARY_DIR}/INSTALL.txt @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/INSTALL.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME korvane-${PROJECT_VERSION})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)
