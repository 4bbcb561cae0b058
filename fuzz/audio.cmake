# The audio readers: the WAVE reader of the static sounds, both stream decoders, and the reverb
# preset blocks of the sound preset files.
foreach(target audio_wave_reader audio_wav_decoder audio_ogg_decoder audio_reverb_presets)
  vesk_add_fuzzer(${target} ${CMAKE_CURRENT_LIST_DIR}/audio/${target}.cpp LIBS vesk_audio)
endforeach()
