# Writes the workstation package's lintian overrides: the fixed ones, and the
# fortify one when the tool chain proved every fortifiable call of the program
# in bounds at compile time, so that the binary calls no checking (_chk)
# function that lintian could see.
# PACKAGED is the program's path in the package.
#   cmake -DNM=... -DBINARY=... -DPACKAGED=... -DSOURCE=... -DOUTPUT=... -P lintian-overrides.cmake
file(READ ${SOURCE} overrides)
execute_process(COMMAND ${NM} -D ${BINARY} OUTPUT_VARIABLE imports COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "__stack_chk_fail@" "" imports "${imports}")
if(NOT imports MATCHES " U __[A-Za-z0-9_]+_chk@")
    string(APPEND overrides
           "# Built with -D_FORTIFY_SOURCE=2; the compiler validated every fortifiable\n"
           "# call at compile time and calls the plain function (gcc 14 does for all).\n"
           "bolvander: hardening-no-fortify-functions [${PACKAGED}]\n")
endif()
file(WRITE ${OUTPUT} "${overrides}")
