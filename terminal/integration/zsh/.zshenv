# Shell integration of the Quibra terminal for zsh: the terminal points
# ZDOTDIR at this folder, and these files hand over to your own. To load the
# integration by hand while the setting shell_integration is off, put
#   . <this folder>/.zshrc
# at the end of your .zshrc, with QUIBC_USER_ZDOTDIR unset.
if [[ -z ${QUIBC_ZDOTDIR+x} ]]; then
  export QUIBC_ZDOTDIR=$ZDOTDIR
fi
if [[ -z ${QUIBC_USER_ZDOTDIR+x} ]]; then
  export QUIBC_USER_ZDOTDIR=$HOME
fi
if [[ -f $QUIBC_USER_ZDOTDIR/.zshenv ]]; then
  ZDOTDIR=$QUIBC_USER_ZDOTDIR
  . "$QUIBC_USER_ZDOTDIR/.zshenv"
  # The user's .zshenv may move ZDOTDIR; their other files live there then.
  if [[ -n $ZDOTDIR && $ZDOTDIR != "$QUIBC_USER_ZDOTDIR" ]]; then
    QUIBC_USER_ZDOTDIR=$ZDOTDIR
  fi
  ZDOTDIR=$QUIBC_ZDOTDIR
fi
