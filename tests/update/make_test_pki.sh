#!/usr/bin/env bash
# Makes the test PKI in OUT (never committed): a root, a PCA and an issuing
# CA standing in for the signing service's, the good signer's certificate,
# one certificate for each way a signer must be refused, and a TLS
# certificate for the https test host named localhost. Writes each
# certificate as <name>.pem and <name>.der, signing chains as chain-<leaf>.pem
# (leaf, issuing CA, PCA), and the values to pin as pin.cmake.
set -euo pipefail
out=${1:?usage: make_test_pki.sh OUT}
mkdir -p "$out"
cd "$out"
# Made once; again when this script has learnt a certificate since.
[ -f pin.cmake ] && [ -f control-cn.pem ] && exit 0

ident=1.3.6.1.4.1.311.97.990309390.766961637.194916062.597768208
other_ident=1.3.6.1.4.1.311.97.111111111.222222222.333333333.444444444
under971=1.3.6.1.4.1.311.97.1.7

# A country value with a trailing blank is not something openssl writes by
# default (countryName is two characters): widen its string table.
cat > openssl.cnf <<CNF
openssl_conf = openssl_init
[openssl_init]
stbl_section = stbl
[stbl]
countryName = min:2,max:3
[req]
distinguished_name = dn
[dn]
[ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[notca]
basicConstraints = critical,CA:FALSE
keyUsage = critical,keyCertSign,digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[nosign]
basicConstraints = critical,CA:TRUE
keyUsage = critical,digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[good]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning,1.3.6.1.4.1.311.97.1.0,$ident
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[nocodesign]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = 1.3.6.1.4.1.311.97.1.0,$ident
[nopublic]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning,$ident
[otherident]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning,1.3.6.1.4.1.311.97.1.0,$other_ident
[under971]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning,1.3.6.1.4.1.311.97.1.0,$under971
[tls]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
CNF
export OPENSSL_CONF=$PWD/openssl.cnf

key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key" 2>/dev/null; }
# cert NAME KEY SUBJECT ISSUER EXTENSIONS (ISSUER "self" for a root)
cert() {
  local name=$1 k=$2 subj=$3 issuer=$4 ext=$5
  if [ "$issuer" = self ]; then
    openssl req -new -x509 -key "$k.key" -subj "$subj" -days 3650 -sha256 \
      -extensions "$ext" -out "$name.pem" 2>/dev/null
  else
    openssl req -new -key "$k.key" -subj "$subj" -out "$name.csr" 2>/dev/null
    openssl x509 -req -in "$name.csr" -CA "$issuer.pem" -CAkey "$(cat "$issuer.keyname").key" \
      -set_serial "0x$(openssl rand -hex 8)" -days 3650 -sha256 \
      -extfile openssl.cnf -extensions "$ext" -out "$name.pem" 2>/dev/null
    rm -f "$name.csr"
  fi
  echo "$k" > "$name.keyname"
  openssl x509 -in "$name.pem" -outform DER -out "$name.der"
}
spki() { openssl x509 -in "$1.pem" -pubkey -noout | openssl pkey -pubin -outform DER | sha256sum | cut -c1-64; }

for k in root pca ca leaf otherroot fakeca notca nosign rogue tls; do key "$k"; done

cert root root "/C=GB/O=Navo Test/CN=Navo Test Identity Verification Root" self ca
cert pca pca "/C=GB/O=Navo Test/CN=Navo Test ID Verified Code Signing PCA" root ca
cert ca ca "/C=GB/O=Navo Test/CN=Navo Test EOC CA 01" pca ca

signer="/L=London/O=Navo Test Signer/CN=Navo Test Signer"
cert good leaf "/C=GB$signer" ca good
cert two-o leaf "/C=GB/O=Other Ltd/O=Navo Test Signer/CN=Navo Test Signer" ca good
cert no-o leaf "/C=GB/CN=Navo Test Signer" ca good
cert loose-o leaf "/C=GB/O=  navo TEST signer /CN=Navo Test Signer" ca good
cert wrong-c leaf "/C=FR$signer" ca good
cert blank-c leaf "/C=GB $signer" ca good
cert no-codesign leaf "/C=GB$signer" ca nocodesign
cert no-public leaf "/C=GB$signer" ca nopublic
cert other-ident leaf "/C=GB$signer" ca otherident
cert under971 leaf "/C=GB$signer" ca under971
# Issued straight by the PCA: leaf, PCA, root.
cert direct leaf "/C=GB$signer" pca good
# A PCA that isn't pinned.
cert rogue-pca rogue "/C=GB/O=Navo Test/CN=Navo Test Rogue PCA" root ca
cert via-rogue leaf "/C=GB$signer" rogue-pca good
# The pinned PCA's key under a root that isn't pinned.
cert otherroot otherroot "/C=GB/O=Elsewhere/CN=Elsewhere Root" self ca
cert pca-cross pca "/C=GB/O=Navo Test/CN=Navo Test ID Verified Code Signing PCA" otherroot ca
# Named as the issuing CA but signed with another key.
cert fakeca fakeca "/C=GB/O=Navo Test/CN=Navo Test EOC CA 01" pca ca
cert forged leaf "/C=GB$signer" fakeca good
# Issuers that may not issue: not a CA, and a CA whose key usage forbids it.
cert notca notca "/C=GB/O=Navo Test/CN=Navo Test Not A CA" pca notca
cert under-notca leaf "/C=GB$signer" notca good
cert nosign nosign "/C=GB/O=Navo Test/CN=Navo Test No Cert Sign CA" pca nosign
cert under-nosign leaf "/C=GB$signer" nosign good
# A name that would move a terminal's cursor and colour its text.
cert control-cn leaf "/C=GB/O=Navo Test Signer/CN=Navo$(printf '\033')[2J Test$(printf '\r')Signer" ca good

cert localhost tls "/CN=localhost" root tls

for leaf in good wrong-c; do cat "$leaf.pem" ca.pem pca.pem > "chain-$leaf.pem"; done
# The pinned PCA's key, but certified by a root that no system trusts.
cat good.pem ca.pem pca-cross.pem > chain-untrusted-root.pem

cat > pin.cmake <<PIN
set(TEST_PIN_O "Navo Test Signer")
set(TEST_PIN_C "GB")
set(TEST_PIN_EKUS "$ident")
set(TEST_PIN_OTHER_IDENT "$other_ident")
set(TEST_PIN_UNDER971 "$under971")
set(TEST_PIN_PCA "$(spki pca)")
set(TEST_PIN_ROOT "$(spki root)")
set(TEST_PIN_LEAF "$(spki good)")
set(TEST_PIN_ROOT_SHA1 "$(openssl x509 -in root.pem -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')")
PIN
