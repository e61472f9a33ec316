# Shell integration of the Quibra terminal for zsh (login shells). To load
# the integration by hand, see .zshrc in this folder.
if [[ -f ${QUIBC_USER_ZDOTDIR:-$HOME}/.zlogin ]]; then
  . "${QUIBC_USER_ZDOTDIR:-$HOME}/.zlogin"
fi
