/* The public header alone, as strict C11, driving one stream end to end
 * through the shared library. */
#include "qx_enc_pcm.h"

#include <stdio.h>
#include <string.h>

_Static_assert(sizeof(pcm_a_settings) == 4096, "settings size");
_Static_assert(sizeof(chunk_info) == 12, "chunk_info size");
_Static_assert(sizeof(pcm_audio_format) == 52, "pcm_audio_format size");
/* The record holds one pointer, so its size follows the platform: 52 bytes with 4-byte pointers,
   52 - 4 + 8 = 56 with 8-byte ones. */
_Static_assert(sizeof(stream_format_info) == 52 - 4 + sizeof(void *), "stream_format_info size");

/* bs has to stay the first member: the callbacks get a bufstream_tt pointer and cast it back to
   the whole struct. */
typedef struct counting_stream {
  bufstream_tt bs;
  unsigned long bytes;
  unsigned chunks;
} counting_stream;

static uint32_t count_write(bufstream_tt *bs, const uint8_t *data, uint32_t length) {
  (void)data;
  ((counting_stream *)bs)->bytes += length;
  return length;
}

static int32_t count_info(bufstream_tt *bs, int32_t offset, uint32_t id, void *rec, int32_t size) {
  (void)offset;
  (void)rec;
  (void)size;
  if (id == CHUNK_INFO) ((counting_stream *)bs)->chunks++;
  return 0;
}

int main(void) {
  pcm_a_settings s;
  if (pcmOutAudioDefaults(&s, 41) == NULL || s.pcm_type != PCM_TYPE_STD_LPCM) return 1;
  /* A negative offset checks the split into words: -5 in two's complement has the low word
     0xFFFFFFFB. */
  pcm_a_settings_set_time_offset(&s, -5);
  if (pcm_a_settings_time_offset(&s) != -5 || s.time_offset_low != 0xFFFFFFFBu) return 2;
  pcm_a_settings_set_time_offset(&s, 0);

  pcm_encoder *enc = pcmOutAudioNew(NULL, &s, 0, 0, 48000);
  if (enc == NULL) return 3;
  counting_stream out;
  memset(&out, 0, sizeof out);
  out.bs.write_bytes = count_write;
  out.bs.deliver_info = count_info;
  if (pcmOutAudioInit(enc, &out.bs) != 0) return 4;
  uint8_t pcm[1000] = {0};
  if (pcmOutAudioPutBytes(enc, pcm, sizeof pcm) != 0) return 5;
  /* The totals are read only after this call, so output written while closing counts too: 8 + 3 *
     320 + 40 = 1008 bytes. */
  pcmOutAudioFree(enc);
  /* header, three 320-byte frames and the 40-byte tail */
  if (out.bytes != 8 + 1000 || out.chunks != 5) return 6;
  puts("C host: ok");
  return 0;
}
