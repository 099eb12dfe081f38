/* A host built against an installed libqx_enc_pcm: encodes 10 ms of stereo
 * into standard LPCM in memory and checks the stream header and chunks. */
#include <qx_enc_pcm.h>
#include <stdio.h>
#include <string.h>

typedef struct memory_stream {
  /* Must stay the first member: put and info receive a bufstream_tt pointer and cast it back to
     the whole memory_stream. */
  bufstream_tt bs;
  uint8_t bytes[4096];
  uint32_t used;
  int chunks;
} memory_stream;

static uint32_t put(bufstream_tt *bs, const uint8_t *data, uint32_t length) {
  memory_stream *s = (memory_stream *)bs;
  /* used never exceeds the size of bytes, so the subtraction cannot wrap. A block that does not
     fit is dropped whole and reported as 0 bytes written. */
  if (length > sizeof s->bytes - s->used) return 0;
  memcpy(s->bytes + s->used, data, length);
  s->used += length;
  return length;
}

static int32_t info(bufstream_tt *bs, int32_t offset, uint32_t id, void *record, int32_t size) {
  (void)offset;
  (void)record;
  if (id == CHUNK_INFO && size == (int32_t)sizeof(chunk_info)) ((memory_stream *)bs)->chunks++;
  return 0;
}

int main(void) {
  pcm_a_settings s;
  if (pcmOutAudioDefaults(&s, 41) == NULL) return 1;
  if (pcmOutAudioCheckSettings(&s, 41, 48000) != 0) return 2;
  pcm_encoder *enc = pcmOutAudioNew(NULL, &s, 0, 0, 48000);
  memory_stream out;
  /* Zeroes used and chunks, which the callbacks add to, and leaves any callback not set below
     null. */
  memset(&out, 0, sizeof out);
  out.bs.write_bytes = put;
  out.bs.deliver_info = info;
  if (enc == NULL || pcmOutAudioInit(enc, &out.bs) != 0) return 3;
  /* 480 periods of 4 bytes are 1920 bytes, so with the 8-byte header used must end at 1928, which
     fits in bytes. */
  uint8_t pcm[480 * 4];
  memset(pcm, 0, sizeof pcm);
  int rc = pcmOutAudioPutBytesEx(enc, pcm, sizeof pcm, 0, 90000);
  rc |= pcmOutAudioDone(enc, 0);
  pcmOutAudioFree(enc);
  /* header + 6 frames of 80 periods */
  if (rc != 0 || out.used != 8 + sizeof pcm || memcmp(out.bytes, "LPCM", 4) != 0 || out.chunks != 7) {
    fprintf(stderr, "host: rc %d, %u bytes, %d chunks\n", rc, out.used, out.chunks);
    return 4;
  }
  printf("host: ok, %u bytes in %d chunks\n", out.used, out.chunks);
  return 0;
}
