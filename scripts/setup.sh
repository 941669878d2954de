#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building and testing Quolla: the Debian
# packages below, the brotli sources and Microsoft's WebView2 SDK for the Windows build, and the
# front end's npm packages (npm ci).
# Idempotent and quiet when nothing is missing; uses sudo only when not root.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config g++ clang libclang-rt-14-dev
  libbrotli-dev libpng-dev zlib1g-dev nlohmann-json3-dev libfmt-dev libssl-dev libboost1.81-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  nodejs npm
  chromium xvfb xauth xdotool x11-utils webkit2gtk-driver librsvg2-bin icnsutils python3 dpkg-dev
  g++-mingw-w64-x86-64-posix mingw-w64-tools googletest wine wine64 fonts-wine fonts-liberation
)

# One query for the whole list: the packages dpkg knows as installed.
declare -A installed=()
while read -r name status; do
  [[ $status == installed ]] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for package in "${packages[@]}"; do
  [[ -n ${installed[$package]:-} ]] || missing+=("$package")
done

# node and npm may come from outside Debian's packages; a working node is enough.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for package in "${missing[@]}"; do
    case "$package" in nodejs|npm) ;; *) filtered+=("$package") ;; esac
  done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]} > 0)); then
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
  echo "setup: installing ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The brotli decoder's sources for the Windows build (Debian has no mingw build of it), unpacked
# once into build/deps. apt reads a private list of the system's own Debian sources turned into
# source entries, so the system's apt configuration stays untouched.
brotli_version=1.0.9-2
brotli_dir=build/deps/brotli-${brotli_version%-*}
if [[ ! -f $brotli_dir/c/dec/decode.c ]]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/parts" "$work/lists/partial" "$work/download"
  for sources in /etc/apt/sources.list.d/*.sources; do
    [[ -f $sources ]] && grep -q '^URIs:.*debian' "$sources" &&
      sed 's/^Types: deb$/Types: deb-src/' "$sources" >"$work/parts/$(basename "$sources")"
  done
  if [[ -f /etc/apt/sources.list ]]; then
    sed -n 's/^deb \(.*debian.*\)/deb-src \1/p' /etc/apt/sources.list >"$work/parts/system.list"
  fi
  apt_private=(-qq -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/parts"
               -o Dir::State::Lists="$work/lists" -o APT::Sandbox::User=root)
  apt-get "${apt_private[@]}" update
  (cd "$work/download" && apt-get "${apt_private[@]}" source --download-only "brotli=$brotli_version" >/dev/null)
  dpkg-source --no-check -x "$work/download/brotli_$brotli_version.dsc" "$work/brotli" >/dev/null
  mkdir -p build/deps
  rm -rf "$brotli_dir"
  mv "$work/brotli" "$brotli_dir"
fi

# Microsoft's WebView2 SDK for the Windows build (its header and its x64 loader DLL), restored once
# with the NuGet client into build/deps/nuget; build/deps/webview2-sdk names the pinned version's
# folder. The project file exists only for the restore and is written beside the packages.
webview2_version=1.0.3719.77
webview2_link=build/deps/webview2-sdk
webview2_package=build/deps/nuget/microsoft.web.webview2/$webview2_version
if [[ ! -f $webview2_package/build/native/include/WebView2.h ||
      ! -f $webview2_package/build/native/x64/WebView2Loader.dll ||
      $(readlink "$webview2_link" 2>/dev/null) != "nuget/microsoft.web.webview2/$webview2_version" ]]; then
  if ! command -v dotnet >/dev/null 2>&1; then
    echo "setup: the .NET SDK's dotnet command is needed to restore the WebView2 SDK from NuGet" >&2
    exit 1
  fi
  restore=build/deps/webview2-restore
  mkdir -p "$restore"
  cat >"$restore/webview2-restore.csproj" <<PROJECT
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <!-- The newest framework the installed .NET SDK knows: the restore needs one, nothing is built. -->
    <TargetFramework>net\$(NETCoreAppMaximumVersion)</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageReference Include="Microsoft.Web.WebView2" Version="$webview2_version" />
  </ItemGroup>
</Project>
PROJECT
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$restore/webview2-restore.csproj" --packages build/deps/nuget --verbosity quiet >/dev/null
  ln -sfn "nuget/microsoft.web.webview2/$webview2_version" "$webview2_link"
fi

# npm ci only when the lock file changed since the last install.
stamp=node_modules/.quolla-lock.sha256
if [[ ! -f $stamp ]] || [[ $(sha256sum package-lock.json | cut -d' ' -f1) != "$(cat "$stamp")" ]]; then
  npm ci --no-audit --no-fund --loglevel=error >/dev/null
  sha256sum package-lock.json | cut -d' ' -f1 >"$stamp"
fi
