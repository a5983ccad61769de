/*
 * The suite's senders send a file's bytes as they lie; this reads them whole.
 */
#pragma once

#include <stdio.h>
#include <stdlib.h>

/* The file's bytes (free them), its size in *size; NULL after saying why on stderr as who. */
static inline unsigned char* read_whole_file(const char* who, const char* path, long* size)
{
    FILE* f = fopen(path, "rb");
    if (f == NULL) {
        fprintf(stderr, "%s: cannot open the file %s: ", who, path);
        perror(NULL);
        return NULL;
    }
    fseek(f, 0, SEEK_END);
    *size = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char* data = (unsigned char*)malloc(*size > 0 ? (size_t)*size : 1);
    if (data == NULL || *size < 0 || fread(data, 1, (size_t)*size, f) != (size_t)*size) {
        fprintf(stderr, "%s: cannot read %s\n", who, path);
        free(data);
        fclose(f);
        return NULL;
    }
    fclose(f);
    return data;
}
