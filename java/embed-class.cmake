# cmake -DCLASS_FILE=... -DOUTPUT=... -DARRAY=name -P embed-class.cmake
# Writes a C++ file defining the class file's bytes as `ARRAY` and their
# count as `ARRAYSize`, the same for every compiler.
file(READ ${CLASS_FILE} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUTPUT}
  "// Made from ${CLASS_FILE} by embed-class.cmake.\n"
  "#include <stddef.h>\n\n"
  "extern const unsigned char ${ARRAY}[] = {\n    ${bytes}\n};\n"
  "extern const size_t ${ARRAY}Size = ${size};\n")
