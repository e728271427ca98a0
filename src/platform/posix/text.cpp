#include "platform.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

// Each byte is the character of its value: any byte sequence reads as text.
char* systemTextToUtf8(const char* text, size_t length, size_t* utf8Length)
{
    char* utf8 = static_cast<char*>(malloc(2 * length + 1));
    if (utf8 == nullptr)
        return nullptr;
    size_t used = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            utf8[used++] = static_cast<char>(byte);
        } else {
            utf8[used++] = static_cast<char>(0xc0 | byte >> 6);
            utf8[used++] = static_cast<char>(0x80 | (byte & 0x3f));
        }
    }
    utf8[used] = '\0';
    *utf8Length = used;
    return utf8;
}

// The JVM calls setlocale(LC_ALL, "") and reads its options in that locale's
// codeset; the same is found here without touching the process's locale. An
// environment naming a locale that the system lacks, for any category, leaves
// the JVM in "C", which is ASCII.
static bool findJvmCodeset(char* codeset, size_t size)
{
    locale_t environment = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
    const char* name = environment != static_cast<locale_t>(0) ? nl_langinfo_l(CODESET, environment)
                                                               : "ANSI_X3.4-1968";
    bool fits = strlen(name) < size;
    if (fits)
        strcpy(codeset, name);
    if (environment != static_cast<locale_t>(0))
        freelocale(environment);
    return fits;
}

char* toJvmOptionEncoding(const char* utf8, bool* representable)
{
    *representable = true;
    char codeset[64];
    if (findJvmCodeset(codeset, sizeof codeset) && strcmp(codeset, "UTF-8") == 0)
        return strdup(utf8);
    iconv_t converter = iconv_open(codeset, "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        *representable = false;
        return nullptr;
    }
    size_t inLeft = strlen(utf8);
    // No codeset takes more than four bytes for a character of UTF-8.
    size_t capacity = 4 * inLeft + 1;
    char* converted = static_cast<char*>(malloc(capacity));
    if (converted != nullptr) {
        char* in = const_cast<char*>(utf8);
        char* out = converted;
        size_t outLeft = capacity - 1;
        if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)
            || iconv(converter, nullptr, nullptr, &out, &outLeft) == static_cast<size_t>(-1)) {
            *representable = false;
            free(converted);
            converted = nullptr;
        } else {
            *out = '\0';
        }
    }
    iconv_close(converter);
    return converted;
}
