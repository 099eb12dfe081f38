/*
 * A minimal C host: encodes a built-in test signal (a distinct tone per
 * channel) with libqx_enc_pcm and writes the elementary stream to a file.
 *
 *   tone_encode [output-file] [pcm_type] [channels] [bits_code] [sample_rate]
 *
 * Defaults: tone.pcm, standard LPCM (21), stereo, 16 bits, 48000 Hz.
 */
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qx_enc_pcm.h"

/* The host's stream: bufstream_tt first, host state behind it. */
typedef struct file_stream {
  bufstream_tt bs;
  FILE *file;
  unsigned long chunks;
  unsigned long long bytes;
  long long first_pts, last_pts;
} file_stream;

static uint32_t file_write(bufstream_tt *bs, const uint8_t *data, uint32_t length) {
  file_stream *s = (file_stream *)bs;
  return (uint32_t)fwrite(data, 1, length, s->file);
}

static int32_t file_info(bufstream_tt *bs, int32_t offset, uint32_t id, void *record, int32_t size) {
  file_stream *s = (file_stream *)bs;
  (void)offset;
  if (id == CHUNK_INFO && size == (int32_t)sizeof(chunk_info)) {
    chunk_info chunk;
    memcpy(&chunk, record, sizeof chunk);
    s->chunks++;
    s->bytes += chunk.size;
    if (chunk.timestamp >= 0) {
      if (s->first_pts < 0) s->first_pts = chunk.timestamp;
      s->last_pts = chunk.timestamp;
    }
  }
  return 0;
}

static int print_error(const char *format, ...) {
  va_list args;
  va_start(args, format);
  fputs("tone_encode: ", stderr);
  int n = vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
  return n;
}

/* Only the error sink is ours; the library's defaults cover the rest. */
static pcm_callback_fn resolve(const char *name) {
  if (strcmp(name, "err_printf") == 0) return (pcm_callback_fn)print_error;
  return NULL;
}

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : "tone.pcm";
  int pcm_type = argc > 2 ? atoi(argv[2]) : PCM_TYPE_STD_LPCM;
  int channels = argc > 3 ? atoi(argv[3]) : 2;
  int bits_code = argc > 4 ? atoi(argv[4]) : 0;
  int sample_rate = argc > 5 ? atoi(argv[5]) : 48000;

  pcm_a_settings settings;
  pcmOutAudioDefaults(&settings, 0);
  settings.pcm_type = pcm_type;
  settings.channels_minus_one = channels - 1;
  settings.bits_code = bits_code;
  if (pcmOutAudioChkSettings(resolve, &settings, 0, sample_rate, 1, NULL) != 0) return 1;

  pcm_encoder *enc = pcmOutAudioNew(resolve, &settings, 0, 3 /* 25 fps for AES3 */, sample_rate);
  if (enc == NULL) return 1;

  file_stream out = {0};
  out.first_pts = out.last_pts = -1;
  out.bs.write_bytes = file_write;
  out.bs.deliver_info = file_info;
  out.file = fopen(path, "wb");
  if (out.file == NULL) {
    perror(path);
    pcmOutAudioFree(enc);
    return 1;
  }
  if (pcmOutAudioInit(enc, &out.bs) != 0) {
    fclose(out.file);
    pcmOutAudioFree(enc);
    return 1;
  }

  /* One second of tones, 440 Hz times (channel + 1), fed in 10 ms blocks with
   * 90 kHz timestamps. */
  const int width = bits_code == 0 ? 2 : 3;
  const int block = sample_rate / 100;
  uint8_t *pcm = malloc((size_t)(block * channels * width));
  int status = 0;
  for (int b = 0; b < 100 && status == 0; b++) {
    uint8_t *p = pcm;
    for (int i = 0; i < block; i++) {
      double t = (double)(b * block + i) / sample_rate;
      for (int ch = 0; ch < channels; ch++) {
        long v = lrint(0.5 * sin(2.0 * 3.14159265358979 * 440.0 * (ch + 1) * t) * 8388607.0);
        if (width == 2) v >>= 8;
        for (int k = 0; k < width; k++) *p++ = (uint8_t)((unsigned long)v >> (8 * k));
      }
    }
    status = pcmOutAudioPutBytesEx(enc, pcm, (uint32_t)(p - pcm), (int64_t)b * 900, 90000);
  }
  free(pcm);
  if (pcmOutAudioDone(enc, 0) != 0) status = 1;
  pcmOutAudioFree(enc);
  fclose(out.file);

  printf("%s: %lu chunks, %llu bytes, first time %lld, last time %lld (27 MHz ticks)\n", path,
         out.chunks, out.bytes, out.first_pts, out.last_pts);
  return status;
}
