/* talpix for C and for every language that calls C (Python's ctypes and cffi, Rust, Go,
   WebAssembly): the same encoder, decoder and scanner as talpix.h, in C99.

   Every call returns a status, TALPIX_OK or what went wrong; nothing is thrown across
   it. Whole-buffer calls give results the library allocates, each in one block that
   talpix_free() frees whole. Streaming engines are opaque handles, their output handed to
   a callback with the caller's `user` pointer; a callback that returns non-zero stops the
   call, which returns TALPIX_STOPPED, and the engine is of no further use but to free.

   One handle is used by one thread at a time; separate handles run in parallel. */
#ifndef TALPIX_C_H
#define TALPIX_C_H

#include "talpix/export.h"
#include "talpix/version.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum talpix_status {
    TALPIX_OK = 0,
    TALPIX_NOMEM = 1,    /* memory ran out; nothing was allocated */
    TALPIX_INVALID = 2,  /* a null pointer, or a value out of range, where one is needed */
    TALPIX_ORDER = 3,    /* a call out of order: an encoder's bytes before its name, anything
                            after finish, or an engine a failed call left */
    TALPIX_STOPPED = 4,  /* a callback returned non-zero */
    TALPIX_INTERNAL = 5  /* anything else: a fault in the library */
} talpix_status;

/* The status in words, a static string; "unknown status" for any other number. */
TALPIX_API const char *talpix_strerror(int status);

/* The library's version as it runs, "MAJOR.MINOR.PATCH"; TALPIX_VERSION_STRING is the
   header's. */
TALPIX_API const char *talpix_version(void);

/* Frees a result of a whole-buffer call; null is allowed. */
TALPIX_API void talpix_free(void *result);

/* The systems a file name from a name line may be for: POSIX keeps the name's bytes;
   Windows and the browser need Unicode names and read bytes that are not UTF-8 as code
   page 437, and Windows refuses its device names and forbidden characters. */
typedef enum talpix_namesfor {
    TALPIX_POSIX = 0,
    TALPIX_WINDOWS = 1,
    TALPIX_BROWSER = 2
} talpix_namesfor;

/* ---- Whole buffers ------------------------------------------------------------------ */

/* The whole text, exactly as the talpix program writes it for a file named name (name_len
   bytes): *text is NUL-terminated, *text_len its characters. Free *text with talpix_free. */
TALPIX_API int talpix_encode(const void *data, size_t size, const char *name, size_t name_len,
                             char **text, size_t *text_len);

/* What a text showed that the encoder never writes, each as the first line where it was
   seen (the name line is line 1), 0 where it was not. Such a text is damaged: its bytes
   are decoded all the same, and may be wrong. */
typedef struct talpix_damage {
    long long stray;   /* a character that no token may hold where it stands */
    long long cut;     /* a token cut short by the end of its line */
    long long unended; /* no end-of-input token: the text's last line */
    long long shortline; /* a line shorter than the encoder writes, with data after it:
                            characters were lost from it */
} talpix_damage;

typedef struct talpix_decoded {
    const char *name;             /* the file name the name line gives, NUL-terminated; ""
                                     when it gives none that may be used */
    size_t name_len;
    const unsigned char *bytes;   /* exactly the bytes the untalpix program writes */
    size_t size;
    talpix_damage damage;
    int damaged;                  /* any of damage is not 0 */
} talpix_decoded;

/* The text (name line, then data lines) as untalpix decodes it, its name for sys. Free
   *result with talpix_free. */
TALPIX_API int talpix_decode(const void *text, size_t size, int sys, talpix_decoded **result);

/* The file name a name line gives on sys, as untalpix takes it: the line up to its LF (a
   CR before it is part of the line end). Free *name with talpix_free; it is "" when the
   line names nothing usable. */
TALPIX_API int talpix_filename(const char *line, size_t size, int sys, char **name, size_t *name_len);

/* A name as a terminal or page may show it: every byte that could act as a command there
   as \ooo. Free *shown with talpix_free. */
TALPIX_API int talpix_escape(const char *name, size_t size, char **shown, size_t *shown_len);
/* A name as the programs' messages show it: a..z upper-cased, then escaped as above. Free
   *shown with talpix_free. */
TALPIX_API int talpix_show(const char *name, size_t size, char **shown, size_t *shown_len);

/* ---- Found texts -------------------------------------------------------------------- */

/* Where a piece of a text was: its input (0 for the first the scanner read), and line. */
typedef struct talpix_place {
    long long input;
    long long line;
} talpix_place;

/* What a note is about, in this order: repairs first, then damage. */
enum talpix_note_kind {
    TALPIX_NAME_LOWERCASED, TALPIX_LF_LINE_ENDS, TALPIX_CR_LINE_ENDS, TALPIX_CRCRLF_LINE_ENDS,
    TALPIX_LFCR_LINE_ENDS, TALPIX_NO_FINAL_LINE_END, TALPIX_TRAILING_BLANKS, TALPIX_EOF_MARK, TALPIX_PREFIX,
    TALPIX_REWRAPPED, TALPIX_SPLIT_LINES, TALPIX_FLOWED_BLANKS, TALPIX_PIECES, TALPIX_PAGE_BREAKS,
    TALPIX_RECODED,
    TALPIX_STRAY_CHARACTERS, TALPIX_INVALID_TOKEN, TALPIX_CUT_INSIDE_TOKEN, TALPIX_NO_END_TOKEN,
    TALPIX_TOKEN_CUT_SHORT, TALPIX_SHORT_LINE, TALPIX_NO_NAME_LINE, TALPIX_PART_MISSING,
    TALPIX_PART_TWICE, TALPIX_NOT_ENCODER_LINES, TALPIX_UNWRITTEN_TOKEN,
    TALPIX_PIECE_BETWEEN, TALPIX_LINES_BETWEEN, TALPIX_PIECES_UNORDERED, TALPIX_LAST_OR_NAME,
    TALPIX_MAYBE_CUT_SHORT, TALPIX_TILDE_LINE
};

/* One thing the scanner met in a text: a repair it made, or damage no repair undoes. */
typedef struct talpix_note {
    int what;            /* a talpix_note_kind */
    int damage;          /* damage; else a repair */
    long long line;      /* a repair: the first line that needed it; damage: its line */
    long long other;     /* TALPIX_PART_TWICE: the line of the other copy */
    const char *detail;  /* NUL-terminated: the prefix, a width, a count, "K of N"; or "" */
    const char *words;   /* NUL-terminated: as the state line says it, without the line */
} talpix_note;

/* An encoded text found inside other text, as talpixscan reports it. */
typedef struct talpix_found {
    int named;                   /* it has a name line */
    const char *name;            /* NUL-terminated: the file name it gives; "" none usable */
    size_t name_len;
    const unsigned char *bytes;  /* its bytes, as far as they go; null while streaming */
    size_t size;                 /* their count, while streaming too */
    long long line;              /* its first line in the input */
    long long lines;             /* its data lines */
    const talpix_place *places;  /* where each piece was, the first first; more than one for
                                    a text joined from pieces or parts */
    size_t nplaces;
    const char *state;           /* "intact", "repaired: WHAT" or "damaged: WHERE AND WHAT" */
    int damaged;                 /* only an intact or repaired text is the encoder's bytes */
    const talpix_note *notes;    /* the state as data: every repair, then the damage it names */
    size_t nnotes;
    long long damages;           /* all the damage, named or not */
} talpix_found;

typedef struct talpix_texts {
    size_t count;
    const talpix_found *texts;
} talpix_texts;

/* Every text in the input, in order. Free *result with talpix_free. */
TALPIX_API int talpix_scan(const void *text, size_t size, int sys, talpix_texts **result);

/* ---- Streaming ---------------------------------------------------------------------- */

/* Output, a piece at a time; the piece is gone once the callback returns. Return 0 to go
   on, anything else to stop. */
typedef int (*talpix_output)(void *user, const void *data, size_t size);

typedef struct talpix_encoder talpix_encoder;

/* Bytes in, the text out through out: the same text talpix_encode gives, however the
   bytes are cut. The name first, once; then the bytes; then finish. */
TALPIX_API int talpix_encoder_new(talpix_output out, void *user, talpix_encoder **encoder);
TALPIX_API int talpix_encoder_name(talpix_encoder *encoder, const char *name, size_t name_len);
TALPIX_API int talpix_encoder_write(talpix_encoder *encoder, const void *data, size_t size);
TALPIX_API int talpix_encoder_finish(talpix_encoder *encoder);
/* Bytes taken in, and characters of the data lines written (line ends included). */
TALPIX_API int talpix_encoder_counts(const talpix_encoder *encoder, long long *in, long long *out);
TALPIX_API void talpix_encoder_free(talpix_encoder *encoder);

typedef struct talpix_decoder talpix_decoder;

/* The whole text in, name line first, the bytes out through out. */
TALPIX_API int talpix_decoder_new(talpix_output out, void *user, int sys, talpix_decoder **decoder);
TALPIX_API int talpix_decoder_write(talpix_decoder *decoder, const void *text, size_t size);
TALPIX_API int talpix_decoder_finish(talpix_decoder *decoder);
/* The name, once the name line has been read (*named 1): NUL-terminated, valid until the
   decoder is freed. Before, *named is 0 and the name "". It is read before any byte goes
   to the output callback, so that a caller may open its output there, by that name. */
TALPIX_API int talpix_decoder_name(const talpix_decoder *decoder, int *named, const char **name,
                                   size_t *name_len);
/* The damage seen; complete once finish has returned. */
TALPIX_API int talpix_decoder_damage(const talpix_decoder *decoder, talpix_damage *damage);
TALPIX_API void talpix_decoder_free(talpix_decoder *decoder);

typedef struct talpix_scanner talpix_scanner;

/* What the scanner tells, as it reads. A found is valid during the call alone, its bytes
   null: they come through bytes. Any callback may be null. */
typedef struct talpix_scan_handlers {
    int (*begin)(void *user, const talpix_found *text); /* a text begins */
    talpix_output bytes;                                 /* its bytes, in pieces */
    /* The text ended. kept 0: what began was no text after all; forget its bytes. */
    int (*end)(void *user, const talpix_found *text, int kept);
    void *user;
} talpix_scan_handlers;

TALPIX_API int talpix_scanner_new(const talpix_scan_handlers *handlers, int sys,
                                  talpix_scanner **scanner);
/* One input, any number of bytes at a time. */
TALPIX_API int talpix_scanner_write(talpix_scanner *scanner, const void *text, size_t size);
/* The end of that input; the next may follow, and a text cut short at the end of one may
   go on at the start of the next. */
TALPIX_API int talpix_scanner_finish(talpix_scanner *scanner);
/* No input follows: a text still waiting for its next piece ends. */
TALPIX_API int talpix_scanner_end(talpix_scanner *scanner);
/* Parts of postings held in memory until the parts before them come: at most parts of them,
   of at most bytes in all (by default 1024 and 64 MiB). Past either, the part held longest
   is reported as the piece it is. */
TALPIX_API int talpix_scanner_holdlimits(talpix_scanner *scanner, size_t parts, long long bytes);
/* message/partial pieces held in memory until every piece of their message has come: at
   most bytes of memory for them, their lines, ids and places (by default 2 MiB). Past it, every piece held and the rest of the
   one being read are read as they are, each a message of its own. */
TALPIX_API int talpix_scanner_piecelimit(talpix_scanner *scanner, size_t bytes);
TALPIX_API void talpix_scanner_free(talpix_scanner *scanner);

#ifdef __cplusplus
}
#endif

#endif
