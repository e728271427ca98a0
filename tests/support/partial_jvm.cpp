// A JVM library that lacks JNI_GetCreatedJavaVMs. Its JNI_CreateJavaVM must
// never be called; if it is, it leaves a file that the test looks for.
#include <stdio.h>

extern "C" __attribute__((visibility("default"))) int JNI_CreateJavaVM(void**, void**, void*)
{
    if (FILE* marker = fopen("partial_jvm_called", "w"))
        fclose(marker);
    return -1;
}
