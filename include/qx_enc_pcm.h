/*
 * libqx_enc_pcm: interleaved PCM in, PCM elementary streams out.
 *
 * Formats: DVD LPCM, HDMV (Blu-ray) LPCM, standard big-endian LPCM and AES3
 * audio packed per SMPTE 302M, 331M and 382M. The host fills a settings record,
 * validates it, creates an encoder, binds it to a bufstream_tt of its own and
 * pushes PCM; every written chunk is announced with its 27 MHz time.
 *
 * All functions are safe to call with NULL where a pointer is taken: they fail
 * with their documented result instead of crashing. Nothing here throws.
 */
#ifndef QX_ENC_PCM_H
#define QX_ENC_PCM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(QX_ENC_PCM_BUILDING)
#define QX_ENC_PCM_API __attribute__((visibility("default")))
#else
#define QX_ENC_PCM_API
#endif

#ifdef __cplusplus
#define QX_ENC_PCM_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define QX_ENC_PCM_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* ---- Settings record ---------------------------------------------------- */

/* Output formats (slot pcm_type). */
enum {
  PCM_TYPE_DVD_LPCM = 4,
  PCM_TYPE_AES3_302M = 10,
  PCM_TYPE_AES3_331M = 11,
  PCM_TYPE_AES3_382M = 12,
  PCM_TYPE_HDMV_LPCM = 13,
  PCM_TYPE_STD_LPCM = 21
};

/*
 * 1024 signed 32-bit slots; slots 0..8 carry meaning, the rest are reserved and
 * zero after pcmOutAudioDefaults. The library reads and writes the record byte
 * by byte, so it may lie at any alignment.
 */
typedef struct pcm_a_settings {
  int32_t channels_minus_one; /* 0..7: 1 to 8 channels */
  int32_t pcm_type;           /* PCM_TYPE_* */
  int32_t emphasis;           /* 0 or 1 */
  int32_t mute_flag;          /* 0 or 1 */
  int32_t bits_code;          /* 0 = 16 bits, 1 = 20 bits, 2 = 24 bits */
  int32_t lpcm_byte5;         /* carried into LPCM header byte 5 (low 8 bits) */
  uint32_t time_offset_low;   /* time_offset, an int64: low 32 bits ... */
  int32_t time_offset_high;   /* ... and high 32 bits; applied when > 0 */
  int32_t time_offset_scale;  /* units per second of time_offset; <= 0 means 27 MHz */
  int32_t reserved[1015];
} pcm_a_settings;

QX_ENC_PCM_STATIC_ASSERT(sizeof(pcm_a_settings) == 4096, "pcm_a_settings is 1024 slots");
QX_ENC_PCM_STATIC_ASSERT(offsetof(pcm_a_settings, lpcm_byte5) == 20, "slot 5");
QX_ENC_PCM_STATIC_ASSERT(offsetof(pcm_a_settings, time_offset_low) == 24, "slot 6");
QX_ENC_PCM_STATIC_ASSERT(offsetof(pcm_a_settings, time_offset_high) == 28, "slot 7");
QX_ENC_PCM_STATIC_ASSERT(offsetof(pcm_a_settings, time_offset_scale) == 32, "slot 8");

/* time_offset as one signed 64-bit value. */
static inline int64_t pcm_a_settings_time_offset(const pcm_a_settings *s) {
  return (int64_t)(((uint64_t)(uint32_t)s->time_offset_high << 32) | s->time_offset_low);
}

static inline void pcm_a_settings_set_time_offset(pcm_a_settings *s, int64_t offset) {
  s->time_offset_low = (uint32_t)((uint64_t)offset & 0xFFFFFFFFu);
  s->time_offset_high = (int32_t)(uint32_t)((uint64_t)offset >> 32);
}

/* ---- Host callbacks ----------------------------------------------------- */

/*
 * Resolver: returns the host function for a name, cast to pcm_callback_fn, or
 * NULL. The library asks
 * for "malloc" (void *(size_t)), "free" (void (void *)) and the printf-style
 * sinks "err_printf", "wrn_printf", "inf_printf" (int (const char *, ...)),
 * whose variable arguments are 32-bit ints.
 */
typedef void (*pcm_callback_fn)(void);
typedef pcm_callback_fn (*pcm_get_callback_fn)(const char *name);
typedef void *(*pcm_malloc_fn)(size_t size);
typedef void (*pcm_free_fn)(void *ptr);
typedef int (*pcm_printf_fn)(const char *format, ...);

/* ---- Output stream ------------------------------------------------------ */

/* Info IDs passed to deliver_info. */
#define STREAM_FORMAT_INFO 0xF0000000u
#define CHUNK_INFO 0x000F0002u
#define END_OF_STREAM_INFO 0x000F0080u

/*
 * The host's output stream. Only write_bytes (4th member) and deliver_info
 * (6th member) are called; the other slots belong to the host. A host extends
 * the record by embedding it as the first member of its own.
 */
typedef struct bufstream bufstream_tt;
struct bufstream {
  void (*reserved_op1)(void);
  void (*reserved_op2)(void);
  void (*reserved_op3)(void);
  /* Returns the number of bytes accepted; anything but length is a failure. */
  uint32_t (*write_bytes)(bufstream_tt *bs, const uint8_t *data, uint32_t length);
  void (*reserved_op5)(void);
  /* offset is always 0; returns 0 on success. */
  int32_t (*deliver_info)(bufstream_tt *bs, int32_t offset, uint32_t info_id, void *info_ptr,
                          int32_t info_size);
};

QX_ENC_PCM_STATIC_ASSERT(offsetof(bufstream_tt, write_bytes) == 3 * sizeof(void *), "member 4");
QX_ENC_PCM_STATIC_ASSERT(offsetof(bufstream_tt, deliver_info) == 5 * sizeof(void *), "member 6");

/* Audio description pointed to by stream_format_info; 52 bytes. */
typedef struct pcm_audio_format {
  uint16_t format_tag;      /* 0 */
  uint16_t channels;        /* channels_minus_one + 1 */
  uint32_t sample_rate;     /* Hz */
  uint32_t byte_rate;       /* bytes per second of the packed stream payload */
  uint32_t bits_per_sample; /* 16, 20 or 24 */
  uint8_t emphasis;         /* low byte of the setting */
  uint8_t mute_flag;        /* low byte of the setting */
  uint16_t lpcm_byte5;      /* low 16 bits of the setting */
  uint8_t reserved[32];
} pcm_audio_format;

QX_ENC_PCM_STATIC_ASSERT(sizeof(pcm_audio_format) == 52, "pcm_audio_format is 52 bytes");
QX_ENC_PCM_STATIC_ASSERT(offsetof(pcm_audio_format, byte_rate) == 8, "byte rate at 8");
QX_ENC_PCM_STATIC_ASSERT(offsetof(pcm_audio_format, bits_per_sample) == 12, "bits at 12");
QX_ENC_PCM_STATIC_ASSERT(offsetof(pcm_audio_format, lpcm_byte5) == 18, "lpcm_byte5 at 18");

/* Thirteen 32-bit words, word 2 a pointer: 52 bytes, 56 with 64-bit pointers. */
typedef struct stream_format_info {
  uint32_t reserved0;
  uint32_t qx_stream_type; /* 201 std LPCM, 202 DVD, 203 HDMV, 210 302M, 212 382M, 213 331M */
  pcm_audio_format *audio_format;
  uint32_t reserved[10];
} stream_format_info;

QX_ENC_PCM_STATIC_ASSERT(sizeof(stream_format_info) == 48 + sizeof(void *),
                         "stream_format_info grows with the pointer");
QX_ENC_PCM_STATIC_ASSERT(offsetof(stream_format_info, audio_format) == 8, "word 2");

/* Sent after every written chunk; packed, host byte order. */
#pragma pack(push, 1)
typedef struct chunk_info {
  uint32_t size;     /* bytes in the chunk just written */
  int64_t timestamp; /* 27 MHz ticks, or -1 for a chunk without time */
} chunk_info;
#pragma pack(pop)

QX_ENC_PCM_STATIC_ASSERT(sizeof(chunk_info) == 12, "chunk_info is 12 packed bytes");
QX_ENC_PCM_STATIC_ASSERT(offsetof(chunk_info, timestamp) == 4, "timestamp at 4");

/* ---- Encoder ------------------------------------------------------------ */

typedef struct pcm_encoder pcm_encoder; /* opaque */

/* Bit 0 of New's options: input samples are big-endian. */
#define PCM_OPTION_BIG_ENDIAN_INPUT 0x1

/* Extension query reached through pcmOutAudioGetAPIExt(1). */
typedef int32_t (*pcm_api_ext_query_fn)(int32_t query_id, void *out);

/* Creates an encoder after checking the format rules of *settings (copied;
 * the host's record is not read again). get_callback may be NULL. Returns NULL
 * on invalid settings, a bad frameRateCode for AES3 types, or no memory. */
QX_ENC_PCM_API pcm_encoder *pcmOutAudioNew(pcm_get_callback_fn get_callback,
                                           const pcm_a_settings *settings, int32_t options,
                                           int32_t frameRateCode, int32_t sample_rate);

/* Binds the encoder to the host's stream (borrowed until Done) and allocates
 * the engine's buffers. Returns 0, or 1 (NULL encoder or stream, already
 * initialised, allocation failure). */
QX_ENC_PCM_API int32_t pcmOutAudioInit(pcm_encoder *encoder, bufstream_tt *stream);

/* Feeds interleaved PCM without a timestamp. Returns 0, or 1 on bad arguments
 * or a failed write; the buffer is never modified. */
QX_ENC_PCM_API int32_t pcmOutAudioPutBytes(pcm_encoder *encoder, const uint8_t *audioBuffer,
                                           uint32_t numAudioBytes);

/* As pcmOutAudioPutBytes, with the time of the first byte in timescale units
 * per second (27 MHz when timescale is 27000000, 0 or negative). */
QX_ENC_PCM_API int32_t pcmOutAudioPutBytesEx(pcm_encoder *encoder, const uint8_t *audioBuffer,
                                             uint32_t numAudioBytes, int64_t timestamp,
                                             int32_t timescale);

/* Ends the stream: unless abort_flag is set, writes the last frame and sends
 * END_OF_STREAM_INFO; then releases the buffers. Returns the flush result
 * (0 when nothing was flushed), 1 for NULL. The encoder may be initialised again. */
QX_ENC_PCM_API int32_t pcmOutAudioDone(pcm_encoder *encoder, int32_t abort_flag);

/* Performs pcmOutAudioDone(encoder, 0) and releases the encoder. NULL is a no-op. */
QX_ENC_PCM_API void pcmOutAudioFree(pcm_encoder *encoder);

/* Fills *settings (any alignment) with the defaults of a preset code. Returns
 * the format's static name, or NULL for a NULL record or an unknown preset
 * (the record then holds the base values: stereo 16-bit AES3 302M). */
QX_ENC_PCM_API const char *pcmOutAudioDefaults(pcm_a_settings *settings, int32_t preset);

/* Checks *settings against the format rules and, unless bit 0 of
 * check_options is set, the rules of preset. Bit 1 keeps checking after the
 * first problem. Each problem is logged to the resolver's "err_printf".
 * Returns 0, 2 for a NULL record, or the code of the first problem. */
QX_ENC_PCM_API int32_t pcmOutAudioChkSettings(pcm_get_callback_fn get_callback,
                                              const pcm_a_settings *settings, int32_t preset,
                                              int32_t sample_rate, int32_t check_options,
                                              void *reserved);

/* pcmOutAudioChkSettings with check_options 0. */
QX_ENC_PCM_API int32_t pcmOutAudioCheckFirst(pcm_get_callback_fn get_callback,
                                             const pcm_a_settings *settings, int32_t preset,
                                             int32_t sample_rate);

/* Ends a check sequence begun by pcmOutAudioCheckFirst; always returns 0. */
QX_ENC_PCM_API int32_t pcmOutAudioCheckNext(void);

/* pcmOutAudioChkSettings with check_options 0 and no messages. */
QX_ENC_PCM_API int32_t pcmOutAudioCheckSettings(const pcm_a_settings *settings, int32_t preset,
                                                int32_t sample_rate);

/* Returns the extension query for function_id 1, NULL otherwise. The query
 * writes, for query_id 3, the int32 1; for 4, the 11-character version string;
 * for 5, the 15-character platform name (no terminating zero); it returns 0,
 * or 1 for another query_id or a NULL out. */
QX_ENC_PCM_API pcm_api_ext_query_fn pcmOutAudioGetAPIExt(int32_t function_id);

/* Always a static empty string: messages go to the host's sinks as they occur. */
QX_ENC_PCM_API const char *pcmOutAudioGetLastErrString(void);

#ifdef __cplusplus
}
#endif

#endif /* QX_ENC_PCM_H */
