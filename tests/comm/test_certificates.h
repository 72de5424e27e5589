// Certificates made at test time with the OpenSSL API: a CA, certificates it signs, and
// self-signed ones, with the names and validity a case needs. Each is written as name.pem
// (certificate) and name.key (private key) into a folder.
#pragma once

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>

// Builds X.509 certificates with fresh P-256 keys for the tests. A CertificatePlan says what a
// certificate holds and who signs it; CertificateMaker::make() fills in, signs and writes it, and
// keeps certificate and key in a map under their name. Later calls look up issuers and forging
// keys in that map, so an authority has to be made before what it signs. The maker owns the
// OpenSSL objects until its destructor frees them, so a pointer from certificate() must not
// outlive it.
struct CertificatePlan {
    explicit CertificatePlan(std::string cn, std::string alt = "", std::string signer = "")
        : common_name(std::move(cn)), alt_names(std::move(alt)), issuer(std::move(signer)) {}

    std::string common_name;
    std::string alt_names;       // e.g. "IP:127.0.0.1,DNS:localhost"; empty for none
    // Starting an hour back makes a default certificate valid at once. Offsets of -3 * 86400 and
    // -86400 give one that expired a day ago.
    long valid_from_s = -3600;   // from now
    long valid_until_s = 86400;  // from now
    bool ca = false;
    // With ca: the key usage of an authority. Without it the certificate is what
    // "openssl req -x509" makes: basic constraints CA:TRUE and nothing more.
    bool ca_key_usage = true;
    std::string issuer;  // a certificate made before; empty: self-signed
    // A certificate made before whose key signs in place of the issuer's (a forged signature).
    std::string forged_by;
    std::string serial_hex = "1000";
};

class CertificateMaker {
public:
    explicit CertificateMaker(std::string folder) : folder_(std::move(folder)) {}
    ~CertificateMaker() {
        for (auto& [name, made] : made_) {
            X509_free(made.certificate);
            EVP_PKEY_free(made.key);
        }
    }
    // A copy would hold the same raw pointers and free them a second time.
    CertificateMaker(const CertificateMaker&) = delete;
    CertificateMaker& operator=(const CertificateMaker&) = delete;

    bool make(const std::string& name, const CertificatePlan& plan) {
        const Made* issuer = nullptr;
        if (!plan.issuer.empty()) {
            auto it = made_.find(plan.issuer);
            if (it == made_.end())
                return false;
            // The pointer stays good when the new entry goes into the map below, because std::map
            // does not move its elements.
            issuer = &it->second;
        }
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* x = X509_new();
        if (!key || !x)
            return false;
        // Entered before the steps that can fail, so that the destructor frees both objects even
        // when this call returns false.
        made_[name] = Made{x, key};
        BIGNUM* serial = nullptr;
        BN_hex2bn(&serial, plan.serial_hex.c_str());
        BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(x));
        BN_free(serial);
        // The version field counts from zero: 2 means X.509 version 3, which extensions need.
        X509_set_version(x, 2);
        X509_gmtime_adj(X509_getm_notBefore(x), plan.valid_from_s);
        X509_gmtime_adj(X509_getm_notAfter(x), plan.valid_until_s);
        X509_set_pubkey(x, key);
        X509_NAME* subject = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Melvoro Tests"), -1, -1,
                                   0);
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(plan.common_name.c_str()),
                                   -1, -1, 0);
        X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer->certificate) : subject);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, issuer ? issuer->certificate : x, x, nullptr, nullptr, 0);
        // The order matters: "hash" is computed from the public key set above, and "keyid:always"
        // copies the issuer's subject key identifier. For a self-signed certificate the issuer is
        // x itself, so its own identifier must already be there.
        bool ok = extension(x, &context, NID_basic_constraints,
                            plan.ca ? "critical,CA:TRUE" : "CA:FALSE") &&
                  extension(x, &context, NID_subject_key_identifier, "hash") &&
                  extension(x, &context, NID_authority_key_identifier, "keyid:always");
        if (plan.ca && plan.ca_key_usage)
            ok = ok && extension(x, &context, NID_key_usage, "critical,keyCertSign,cRLSign");
        if (!plan.alt_names.empty())
            ok = ok && extension(x, &context, NID_subject_alt_name, plan.alt_names.c_str());
        // A forged certificate keeps the issuer's name and key identifier from above; just the
        // signing key is swapped, so the signature is what fails to verify.
        EVP_PKEY* signer = issuer ? issuer->key : key;
        if (!plan.forged_by.empty() && made_.count(plan.forged_by))
            signer = made_.at(plan.forged_by).key;
        // Signing comes last because the signature covers the fields and extensions set so far.
        // X509_sign returns the signature's length, and 0 on failure.
        ok = ok && X509_sign(x, signer, EVP_sha256()) > 0;
        return ok && write(certificate_path(name), [&](FILE* f) { return PEM_write_X509(f, x); }) &&
               write(key_path(name), [&](FILE* f) {
                   // Without a cipher the key is written unencrypted, so that a server can load it
                   // with no passphrase.
                   return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
               });
    }

    std::string certificate_path(const std::string& name) const {
        return folder_ + "/" + name + ".pem";
    }
    std::string key_path(const std::string& name) const { return folder_ + "/" + name + ".key"; }
    X509* certificate(const std::string& name) const { return made_.at(name).certificate; }

private:
    struct Made {
        X509* certificate;
        EVP_PKEY* key;
    };

    static bool extension(X509* x, X509V3_CTX* context, int nid, const char* value) {
        X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, context, nid, value);
        if (!e)
            return false;
        // X509_add_ext stores a copy, so the extension is freed here whether or not adding it
        // worked.
        const bool ok = X509_add_ext(x, e, -1) == 1;
        X509_EXTENSION_free(e);
        return ok;
    }

    template <typename Fn>
    static bool write(const std::string& path, Fn fn) {
        FILE* f = std::fopen(path.c_str(), "w");
        if (!f)
            return false;
        const bool ok = fn(f) == 1;
        // fclose stands first so that the file is closed even after a failed write; its result
        // counts too, since buffered data may reach the disk only then.
        return std::fclose(f) == 0 && ok;
    }

    std::string folder_;
    std::map<std::string, Made> made_;
};
