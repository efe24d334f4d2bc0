# Installs the completion scripts (run by `cmake --install`, with KEST_COMPLETION_DIR and
# KEST_DATADIR set): each where its shell looks by default for the installation's prefix.
#
#   prefix       bash                             zsh                         fish
#   /usr         share/bash-completion/completions share/zsh/vendor-completions share/fish/vendor_completions.d
#   /usr/local   share/bash-completion/completions share/zsh/site-functions    /etc/fish/completions
#   other        share/bash-completion/completions share/zsh/site-functions    share/fish/vendor_completions.d
#
# bash-completion reads <prefix>/share for /usr/local and /usr (its default XDG_DATA_DIRS).
# Debian's zsh reads /usr/share/zsh/vendor-completions (Debian's packages) and
# /usr/local/share/zsh/site-functions. Debian's fish reads /usr/share/fish/vendor_completions.d
# and /etc/fish/completions, but nothing under /usr/local unless XDG_DATA_DIRS names it:
# for /usr/local the administrator's folder in /etc is the only one it finds unaided.
# Other prefixes need a line in the shell's set-up (the README says which).
string(REGEX REPLACE "(.)/+$" "\\1" prefix "${CMAKE_INSTALL_PREFIX}")
set(share "${prefix}/${KEST_DATADIR}")
if(prefix STREQUAL "/usr")
  set(zsh_dir "${share}/zsh/vendor-completions")
  set(fish_dir "${share}/fish/vendor_completions.d")
elseif(prefix STREQUAL "/usr/local")
  set(zsh_dir "${share}/zsh/site-functions")
  set(fish_dir "/etc/fish/completions")
else()
  set(zsh_dir "${share}/zsh/site-functions")
  set(fish_dir "${share}/fish/vendor_completions.d")
endif()

file(INSTALL "${KEST_COMPLETION_DIR}/kest.bash" DESTINATION "${share}/bash-completion/completions" RENAME kest)
file(INSTALL "${KEST_COMPLETION_DIR}/kest.zsh" DESTINATION "${zsh_dir}" RENAME _kest)
file(INSTALL "${KEST_COMPLETION_DIR}/kest.fish" DESTINATION "${fish_dir}")
