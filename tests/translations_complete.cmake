# Runs lupdate over the code into a copy of the English translation source and
# fails when that changes it (a text without translation, or a translation of
# a text the code no longer has) or when a translation is unfinished.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
set(copy ${SCRATCH}/bolvander_en.ts)
file(COPY_FILE ${TRANSLATION} ${copy})
execute_process(COMMAND ${LUPDATE} ${ARGS} -ts ${copy}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "lupdate failed:\n${out}")
endif()
execute_process(COMMAND diff -u ${TRANSLATION} ${copy} RESULT_VARIABLE differs OUTPUT_VARIABLE diff)
if(differs)
    message(FATAL_ERROR "i18n/bolvander_en.ts is not up to date with the code "
                        "(cmake --build BUILD --target translations, then translate):\n${diff}")
endif()
file(READ ${TRANSLATION} text)
if(text MATCHES "type=\"unfinished\"")
    message(FATAL_ERROR "i18n/bolvander_en.ts has unfinished translations")
endif()
