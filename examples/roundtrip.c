/* The C interface from C99: round-trips a file through the streaming encoder and the
   whole-buffer decoder, then scans a mailbox that carries the text and lists what it finds.
   Usage: roundtrip_c FILE [MAILBOX] */

#include <talpix/talpix_c.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct buffer {
    char *data;
    size_t size, room;
};

static int append(void *user, const void *p, size_t n) {
    struct buffer *b = user;
    if (b->size + n > b->room) {
        size_t room = (b->size + n) * 2;
        char *d = realloc(b->data, room);
        if (d == NULL) return 1; /* stops the encoder: TALPIX_STOPPED */
        b->data = d;
        b->room = room;
    }
    memcpy(b->data + b->size, p, n);
    b->size += n;
    return 0;
}

static int slurp(const char *path, struct buffer *b) {
    char chunk[65536];
    size_t n;
    int bad = 0;
    FILE *f = fopen(path, "rb");
    if (f == NULL) return 0;
    while (!bad && (n = fread(chunk, 1, sizeof chunk, f)) != 0) bad = append(b, chunk, n);
    if (ferror(f)) bad = 1;
    if (fclose(f) != 0) bad = 1;
    return !bad;
}

static int failed(const char *what, int status) {
    fprintf(stderr, "roundtrip_c: %s: %s\n", what, talpix_strerror(status));
    return 1;
}

int main(int argc, char **argv) {
    struct buffer data = {0}, text = {0};
    talpix_encoder *e = NULL;
    talpix_decoded *back = NULL;
    talpix_texts *found = NULL;
    size_t i;
    int s, same;

    if (argc < 2 || !slurp(argv[1], &data)) {
        fprintf(stderr, "roundtrip_c: cannot read %s\n", argc < 2 ? "(no file given)" : argv[1]);
        return 1;
    }
    /* The streaming encoder, its text gathered by the callback. */
    if ((s = talpix_encoder_new(append, &text, &e)) != TALPIX_OK) return failed("encoder", s);
    if ((s = talpix_encoder_name(e, argv[1], strlen(argv[1]))) != TALPIX_OK ||
        (s = talpix_encoder_write(e, data.data, data.size)) != TALPIX_OK ||
        (s = talpix_encoder_finish(e)) != TALPIX_OK)
        return failed("encoding", s);
    talpix_encoder_free(e);

    /* The whole text decoded at once: the bytes, then the padding zeros the encoder adds. */
    if ((s = talpix_decode(text.data, text.size, TALPIX_POSIX, &back)) != TALPIX_OK) return failed("decoding", s);
    same = back->size >= data.size && back->size <= data.size + 2 && !back->damaged &&
           (data.size == 0 || memcmp(back->bytes, data.data, data.size) == 0);
    printf("%lu bytes, %lu characters of text, named %s: %s\n", (unsigned long)data.size,
           (unsigned long)text.size, back->name, same ? "the same bytes back" : "DIFFERENT");
    talpix_free(back);

    if (argc > 2) {
        struct buffer mail = {0};
        if (!slurp(argv[2], &mail)) {
            fprintf(stderr, "roundtrip_c: cannot read %s\n", argv[2]);
            return 1;
        }
        if ((s = talpix_scan(mail.data, mail.size, TALPIX_POSIX, &found)) != TALPIX_OK) return failed("scanning", s);
        for (i = 0; i < found->count; ++i)
            printf("line %lld: %s, %lu bytes, %s\n", found->texts[i].line, found->texts[i].name,
                   (unsigned long)found->texts[i].size, found->texts[i].state);
        same = same && found->count > 0;
        talpix_free(found);
        free(mail.data);
    }
    free(data.data);
    free(text.data);
    return same ? 0 : 1;
}
