# Shell integration of the Quibra terminal for zsh. To load it by hand while
# the setting shell_integration is off, put
#   . <this file>
# at the end of your .zshrc, with QUIBC_USER_ZDOTDIR unset.
if [[ -n ${QUIBC_USER_ZDOTDIR+x} ]]; then
  # Shells started inside read the user's own files from here on.
  __quibc_user_zdotdir=$QUIBC_USER_ZDOTDIR
  unset QUIBC_USER_ZDOTDIR QUIBC_ZDOTDIR
  ZDOTDIR=$__quibc_user_zdotdir
  if [[ -f $ZDOTDIR/.zshrc ]]; then
    . "$ZDOTDIR/.zshrc"
  fi
  ZDOTDIR=$__quibc_user_zdotdir
  unset __quibc_user_zdotdir
fi

if [[ -o interactive && -z ${__quibc_loaded-} ]]; then
  __quibc_loaded=1
  __quibc_ran=
  __quibc_b=$'%{\033]133;B\033\\%}'
  autoload -Uz add-zsh-hook

  __quibc_precmd() {
    local ret=$?
    if [[ -n $__quibc_ran ]]; then
      builtin printf '\033]133;D;%d\033\\' $ret
      __quibc_ran=
    fi
    builtin printf '\033]7;file://%s%s\033\\' "$HOST" "$PWD"
    builtin printf '\033]133;A;quibc=requests\033\\'
    # Themes rewrite PS1, so the end mark is put back at every prompt.
    if [[ $PS1 != *"$__quibc_b" ]]; then
      PS1+=$__quibc_b
    fi
  }

  __quibc_preexec() {
    __quibc_ran=1
    builtin printf '\033]133;C\033\\'
  }

  add-zsh-hook precmd __quibc_precmd
  add-zsh-hook preexec __quibc_preexec

  # One text of a request, up to its BEL, into REPLY.
  __quibc_text() {
    local key
    REPLY=
    while read -k 1 key; do
      if [[ $key == $'\a' ]]; then
        return 0
      fi
      REPLY+=$key
    done
    return 1
  }

  __quibc_quote() {
    local q="'"
    REPLY="'${1//$q/$q\\$q$q}'"
  }

  # The path relative to the current folder when it lies below it.
  __quibc_relative() {
    local base=${PWD%/}/
    if [[ $1 == "$base"?* ]]; then
      REPLY=${1#"$base"}
      return 0
    fi
    REPLY=$1
    return 1
  }

  # Goes to the folder silently and draws the prompt again for it.
  __quibc_goto() {
    [[ -n $1 && $1 != "$PWD" ]] || return 1
    builtin cd -- "$1" >/dev/null 2>&1 || return 1
    local f
    for f in precmd $precmd_functions; do
      if (( $+functions[$f] )); then
        $f
      fi
    done
    zle reset-prompt
    return 0
  }

  __quibc_cd() {
    __quibc_text || return
    local dir=$REPLY
    if [[ -z $BUFFER ]]; then
      __quibc_goto "$dir"
    fi
  }

  __quibc_insert() {
    __quibc_text || return
    local dir=$REPLY
    __quibc_text || return
    local p=$REPLY
    if [[ -z $BUFFER ]]; then
      __quibc_goto "$dir"
    fi
    [[ -n $p ]] || return
    __quibc_relative "$p"
    __quibc_quote "$REPLY"
    LBUFFER+="$REPLY "
  }

  __quibc_run() {
    __quibc_text || return
    local dir=$REPLY
    __quibc_text || return
    local p=$REPLY empty=
    if [[ -z $BUFFER ]]; then
      empty=1
      __quibc_goto "$dir"
    fi
    [[ -n $p ]] || return
    if __quibc_relative "$p"; then
      __quibc_quote "./$REPLY"
    else
      __quibc_quote "$p"
    fi
    if [[ -n $empty ]]; then
      BUFFER=$REPLY
      zle .accept-line
    else
      LBUFFER+="$REPLY "
    fi
  }

  zle -N __quibc_cd
  zle -N __quibc_insert
  zle -N __quibc_run
  for __quibc_map in emacs viins vicmd; do
    bindkey -M $__quibc_map '^[[57770~' __quibc_cd
    bindkey -M $__quibc_map '^[[57771~' __quibc_insert
    bindkey -M $__quibc_map '^[[57772~' __quibc_run
  done
  unset __quibc_map
fi
