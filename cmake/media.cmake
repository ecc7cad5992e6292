# FFmpeg (H.264/AAC in MP4, decoding, scaling, resampling), libspng (reading PNG) and libdeflate
# (writing it), for capture/ and recording/. All are portable libraries, used the same way by every desktop backend.
pkg_check_modules(MEDIA REQUIRED IMPORTED_TARGET
  libavformat libavcodec libswscale libswresample libavutil spng libdeflate)
target_link_libraries(qc_core PUBLIC PkgConfig::MEDIA)
