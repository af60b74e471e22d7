#!/usr/bin/env bash
# Checks that every tracked C++ source of shell/ and render/ is formatted as
# .clang-format says (clang-format --dry-run --Werror); changes nothing.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

mapfile -d '' files < <(git ls-files -z -- 'shell/*.cpp' 'shell/*.cc' 'shell/*.h' 'shell/*.hpp' \
  'render/*.cpp' 'render/*.cc' 'render/*.h' 'render/*.hpp')
off=()
for file in "${files[@]}"; do
  clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || off+=("$file")
done
if ((${#off[@]} > 0)); then
  printf '%s\n' "${off[@]}"
  echo "[clang-format] ${#off[@]} of ${#files[@]} files are not formatted; run clang-format -i on them"
  exit 1
fi
echo "[clang-format] ${#files[@]} files formatted"
