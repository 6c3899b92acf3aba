# The service's addresses, fixed when the program is built. The defaults are placeholders under
# the reserved ".example" names (no real service, group or person is reached by accident), and
# the local stand-in and the tests answer for them; a build for a real service sets all four:
#   cmake -DYEJIAN_SERVICE_HOST=... -DYEJIAN_SOURCE_LINK=... -DYEJIAN_FEEDBACK_GROUP=... \
#         -DYEJIAN_JOIN_LINK=...
# Each value is checked for its form here, since it lands in a C++ string literal and, for the
# host, in every request's address.
set(YEJIAN_SERVICE_HOST "yejian.example" CACHE STRING
    "Host name of the service every request goes to (placeholder by default)")
set(YEJIAN_SOURCE_LINK "https://yejian.example/uploader/" CACHE STRING
    "Source link every pin receives: an absolute http(s) address ending in / (placeholder by default)")
set(YEJIAN_FEEDBACK_GROUP "012345678" CACHE STRING
    "Number of the users' feedback group shown by both windows (placeholder by default)")
set(YEJIAN_JOIN_LINK "https://yejian.example/groups/012345678/join" CACHE STRING
    "Address the feedback labels open to join the group (placeholder by default)")

function(_yejian_check_service_option name pattern what)
  if(NOT ${name} MATCHES "${pattern}")
    message(FATAL_ERROR "${name} is \"${${name}}\", but must be ${what}")
  endif()
endfunction()
_yejian_check_service_option(YEJIAN_SERVICE_HOST "^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$"
                             "a host name (letters, digits, dots and hyphens)")
_yejian_check_service_option(YEJIAN_SOURCE_LINK "^https?://[A-Za-z0-9._~:/?#@!$&'()*+,;=%-]+/$"
                             "an absolute http:// or https:// address that ends in /")
_yejian_check_service_option(YEJIAN_FEEDBACK_GROUP "^[0-9]+$" "the group's number, digits only")
_yejian_check_service_option(YEJIAN_JOIN_LINK "^https?://[A-Za-z0-9._~:/?#@!$&'()*+,;=%-]+$"
                             "an absolute http:// or https:// address")

set(YEJIAN_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/app/service_constants.h.in
               ${YEJIAN_GENERATED_DIR}/app/service_constants.h @ONLY)
