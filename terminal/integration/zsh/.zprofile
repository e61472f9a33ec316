# Shell integration of the Quibra terminal for zsh (login shells). To load
# the integration by hand, see .zshrc in this folder.
if [[ -f ${QUIBC_USER_ZDOTDIR:-$HOME}/.zprofile ]]; then
  __quibc_zdotdir=$ZDOTDIR
  ZDOTDIR=${QUIBC_USER_ZDOTDIR:-$HOME}
  . "$ZDOTDIR/.zprofile"
  ZDOTDIR=$__quibc_zdotdir
  unset __quibc_zdotdir
fi
